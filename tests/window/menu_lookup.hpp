#pragma once
// Finds a window's menu entries by the texts the user sees, as a user would.

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace korvane::testing {

inline QMenu* menuTitled(const QMainWindow& window, const QString& title) {
    for (QAction* cascade : window.menuBar()->actions()) {
        if (cascade->text() == title && cascade->menu() != nullptr) {
            return cascade->menu();
        }
    }
    return nullptr;
}

// Null when the menu or the entry does not exist.
inline QAction* menuEntry(const QMainWindow& window, const QString& menu, const QString& entry) {
    QMenu* cascade = menuTitled(window, menu);
    if (cascade == nullptr) {
        return nullptr;
    }
    for (QAction* action : cascade->actions()) {
        if (action->text() == entry) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace korvane::testing
