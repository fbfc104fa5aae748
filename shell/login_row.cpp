// SPDX-License-Identifier: MIT
#include "shell/login_row.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/qt_text.h"
#include "shell/fonts.h"
#include "shell/named.h"
#include "shell/session.h"
#include "shell/ui_text.h"
#include "shell/window_place.h"

// Builds and runs a row of five controls that belong to the window, while this object just keeps
// pointers to them. The tick governs the row: toggling it enables or disables both fields, and
// Given() yields an account only when it is set. The constructor places the controls from left to
// right, and Recentre() repeats that chain for a new width. Fill() replaces the account later on.
LoginRow::LoginRow(QWidget* window, const UiText& text, const Account& account, int top)
{
    m_toggle = Named(new QCheckBox(QString::fromLatin1(fixed_text::kLoginToggle), window),
                     "loginToggle", QString::fromLatin1(fixed_text::kLoginToggle + 1));
    m_toggle->setGeometry(145, top + 6, 100, 20);
    m_userLabel =
        Named(new QLabel(Q(text[Text::Username]), window), "userLabel", Q(text[Text::Username]));
    // Labels sit 3 pixels below the tick and the fields: with top at 400 the tick is at 406, the
    // labels at 409 and the fields at 406 again.
    m_userLabel->setGeometry(RightOf(m_toggle, 33), top + 9, 50, 20);
    m_userField = Named(new QLineEdit(Q(account.user), window), "userField",
                        Q(text[Text::AccessibleUserName]));
    m_userField->setGeometry(RightOf(m_userLabel, 10), m_userLabel->y() - 3, 150, 20);
    m_passwordLabel = Named(new QLabel(Q(text[Text::Password]), window), "passwordLabel",
                            Q(text[Text::Password]));
    m_passwordLabel->setGeometry(RightOf(m_userField, 20), m_userLabel->y(), 50, 20);
    m_passwordField = Named(new QLineEdit(Q(account.password), window), "passwordField",
                            Q(text[Text::AccessiblePassword]));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setGeometry(RightOf(m_passwordLabel, 10), m_passwordLabel->y() - 3, 150, 20);
    for (QLabel* label : {m_userLabel, m_passwordLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // The slot keeps this, so the row must stay at one address while the tick can be toggled; the
    // main window holds it by unique_ptr.
    QObject::connect(m_toggle, &QCheckBox::toggled, m_toggle, [this](bool on) {
        m_userField->setEnabled(on);
        m_passwordField->setEnabled(on);
    });
    const bool noAccount = account.user.empty() && account.password.empty();
    m_toggle->setChecked(!noAccount);
    // Set by hand, because a new check box is unticked and setChecked(false) then emits no toggled
    // signal.
    m_userField->setEnabled(!noAccount);
    m_passwordField->setEnabled(!noAccount);
    m_toggle->setFont(KorvanaFont(true));
    for (QWidget* control : std::initializer_list<QWidget*>{m_userLabel, m_userField,
                                                            m_passwordLabel, m_passwordField}) {
        control->setFont(KorvanaFont(false));
    }
}

std::vector<QWidget*> LoginRow::Controls() const
{
    return {m_toggle, m_userLabel, m_userField, m_passwordLabel, m_passwordField};
}

void LoginRow::Recentre(int width)
{
    // The order matters: each control is placed from the one moved just before it. Only x changes.
    m_toggle->move(LoginRowLeft(width), m_toggle->y());
    m_userLabel->move(RightOf(m_toggle, 33), m_userLabel->y());
    m_userField->move(RightOf(m_userLabel, 10), m_userField->y());
    m_passwordLabel->move(RightOf(m_userField, 20), m_passwordLabel->y());
    m_passwordField->move(RightOf(m_passwordLabel, 10), m_passwordField->y());
}

bool LoginRow::Ticked() const
{
    return m_toggle->isChecked();
}

std::string LoginRow::User() const
{
    return m_userField->text().toStdString();
}

std::string LoginRow::Password() const
{
    return m_passwordField->text().toStdString();
}

std::optional<GivenAccount> LoginRow::Given() const
{
    // An empty user name does not matter here, an empty password does.
    if (!Ticked() || m_passwordField->text().isEmpty()) {
        return std::nullopt;
    }
    return GivenAccount{User(), Password()};
}

void LoginRow::Fill(const std::string& user, const std::string& password)
{
    m_userField->setText(Q(user));
    m_passwordField->setText(Q(password));
    // If the row was unticked, this emits toggled, which enables both fields.
    m_toggle->setChecked(true);
}
