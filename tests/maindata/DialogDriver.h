#pragma once
// Driving modal dialogs from a test: act on the next modal window once it is up.

#include "platform/ui/Message.h"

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
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, after, poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == after || !modal->isVisible()) {
            QTimer::singleShot(10, *poll);
            return;
        }
        act(modal);
    };
    QTimer::singleShot(0, *poll);
}

inline void click(QWidget* dialog, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(tv::ui::GetDescendantWindow(dialog, id));
    ASSERT_NE(button, nullptr);
    button->click();
}
