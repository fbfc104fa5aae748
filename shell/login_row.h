// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "download/download_manager.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;
class UiText;
struct Account;

/// The main window's login row: the tick that says an account is used, the user name and the
/// password, each with its label. Its controls are the window's; the row keeps them in order
/// and centred.
class LoginRow final {
public:
    /// Builds the row on window, its top at top, filled with the account the session began with.
    LoginRow(QWidget* window, const UiText& text, const Account& account, int top);

    /// The row's controls, left to right.
    std::vector<QWidget*> Controls() const;
    /// Each control behind the one before it, the row centred on the window's width.
    void Recentre(int width);

    bool Ticked() const;
    std::string User() const;
    std::string Password() const;
    /// The account to give rows that wait for one: when ticked and with a password.
    std::optional<GivenAccount> Given() const;
    /// Fills the row with an account and ticks it.
    void Fill(const std::string& user, const std::string& password);

private:
    QCheckBox* m_toggle = nullptr;
    QLabel* m_userLabel = nullptr;
    QLineEdit* m_userField = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_passwordField = nullptr;
};
