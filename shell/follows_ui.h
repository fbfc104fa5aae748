// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "follow/follow_list.h"

class Desktop;
class FollowModel;
class MainWindow;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
struct Session;

/// The list of follows as a popup from the star: each with its new videos and last check;
/// List shows one's videos, Unfollow ends it, Check now looks at all of them at once.
class FollowsPopup final : public QFrame {
    Q_OBJECT
public:
    FollowsPopup(const Session& session, FollowModel& model, QWidget* parent);
    /// The follow chosen in the list; empty for none.
    std::string Current() const;
    /// Whether the current search can be followed (the button says so).
    void OfferFollow(bool offered);

Q_SIGNALS:
    void followAsked();
    void listAsked(const std::string& id);
    void unfollowAsked(const std::string& id);
    void changeAsked(const std::string& id);
    void checkAsked();
    void importAsked();
    void exportAsked();

private:
    FollowModel& m_model;
    QTableView* m_view = nullptr;
    QPushButton* m_follow = nullptr;
    QLabel* m_none = nullptr;
};

/// What the main window holds of following: the star at the end of the search field (with the
/// count of new videos), Ctrl+D, the popup of follows, the notification after a round of checks,
/// the launcher's count, and new rows drawn bold. The rules and the file are FollowList's.
class FollowsUi final : public QObject {
    Q_OBJECT
public:
    /// fetching tells where a follow's new videos go now (list mode's list, or none).
    FollowsUi(Session& session, MainWindow& window, QLineEdit& field,
              std::function<FollowList::Fetching()> fetching);
    ~FollowsUi() override;

    /// Reads the follows and starts their checks: once the window stands.
    void Start();
    void SetInterval(int hours);
    /// Follows the search listed now, after asking how.
    void FollowCurrent();
    /// Ends a follow once the user says so: what it has seen goes with it.
    void Unfollow(const std::string& id);
    /// Asks how a follow is to go on (name, filters, folder, format) and changes it so.
    void Change(const std::string& id);
    /// Lists a follow's videos, its new ones marked.
    void List(const std::string& id);
    /// A search ended: its new rows are marked when it lists a follow.
    void SearchEnded();
    /// Checks every follow now, as --check-follows handed over from a later start.
    bool CheckNow();
    FollowList& Follows() { return *m_list; }
    FollowsPopup* Popup() const { return m_popup; }

private:
    void ShowPopup();
    void UpdateStar();
    void RoundEnded(const std::vector<CheckLine>& lines);
    void Import();
    void Export();

    Session& m_session;
    MainWindow& m_window;
    QLineEdit& m_field;
    std::unique_ptr<FollowList> m_list;
    FollowModel* m_model = nullptr;
    QAction* m_star = nullptr;
    QAction* m_followAction = nullptr;
    QPointer<FollowsPopup> m_popup;
    Desktop* m_desktop = nullptr;
    std::string m_listing;  ///< the follow whose videos the last search listed
    bool m_started = false;
};
