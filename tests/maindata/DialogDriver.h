#pragma once
// Driving modal dialogs from a test: act on the next modal window once it is up.

#include "platform/ui/Message.h"
#include "tests/support/ModalTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Acts on the next modal window other than after, once it is up.
inline void onNextModal(std::function<void(QWidget*)> act, QWidget* after = nullptr)
{
    tv::test::onModalWindow([act = std::move(act)](QWidget& modal) { act(&modal); },
                            [after](const QWidget& modal) { return &modal != after && modal.isVisible(); });
}

inline void click(QWidget* dialog, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(tv::ui::GetDescendantWindow(dialog, id));
    ASSERT_NE(button, nullptr);
    button->click();
}
