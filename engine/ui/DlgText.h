#pragma once
// Code page 932 texts in and out of the engine dialogs' controls, and their spoken results.

#include "platform/codepage/CodePage.h"

#include <QString>

#include <string>

inline QString DlgText(const std::string& cp932) { return QString::fromStdString(tv::cp::toUtf8(cp932)); }
inline std::string DlgText(const QString& text) { return tv::cp::fromUtf8(text.toStdString()); }

// Speaks a result of the account dialogs (UTF-8 source text) through the engine's notifier.
void DlgSpeak(const char* utf8);
