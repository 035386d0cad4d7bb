#pragma once
// Code page 932 texts in and out of Qt widgets.

#include "platform/codepage/CodePage.h"

#include <QString>

#include <string>
#include <string_view>

namespace tv::ui {

inline QString toQt(std::string_view cp932) { return QString::fromStdString(tv::cp::toUtf8(cp932)); }
inline std::string fromQt(const QString& text) { return tv::cp::fromUtf8(text.toStdString()); }

} // namespace tv::ui
