#pragma once

#include <QObject>

#include "nim_team_def.h"

namespace nim_zelquor {

// Turns team events (SDK thread) into a signal.
class TeamCallback : public QObject {
    Q_OBJECT
public:
    static TeamCallback* GetInstance() {
        static TeamCallback instance;
        return &instance;
    }

    static void OnTeamEventCallback(const nim::TeamEvent& team_event);

signals:
    void signal_TeamEventCallBack(const nim::TeamEvent& team_event);

private:
    TeamCallback() = default;
};

}  // namespace nim_zelquor
