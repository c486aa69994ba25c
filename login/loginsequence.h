#pragma once

#include <QString>

struct LoginVerifyResult;

// The login window's decisions over its status code (ZQResCode), free of widgets and links so that they can
// be checked case by case: what a tick does, which texts it shows, which events a status still accepts.
class LoginSequence {
public:
    // Status codes the login window writes or acts on.
    enum Status {
        kIdle = 1000,
        kStarted = 1001,
        kRefused = 1100,
        kConnectTimeout = 1101,
        kConnecting = 1102,
        kConnectError = 1103,
        kConnected = 1105,
        kLinkFailed = 1106,
        kLoginFailed = 1199,
        kVersionTooOld = 1201,
        kWrongPassword = 1301,
        kTooManyAttempts = 1302,
        kAlreadyLoggedIn = 1303,
        kSignInLost = 1305,  // the services no longer know the session's sign-in
        kUserCentreUnreachable = 1404,
        kTimeout = 1408,
        kEmptyFields = 1414,
        kOtherError = 1500,
        kRequestSent = 1503,
        kLoggedIn = 1504,
        kUserCentreError = 1600,
    };

    static constexpr int kTickMs = 300;
    static constexpr int kLimitMs = 30000;

    // What one tick does, after the time limit was checked.
    enum class Action {
        TimedOut,         // show 1408 and cancel
        CheckUserCentre,  // 1001: set 1102, connecting text, user-centre check, remember, connect
        ShowConnecting,   // 1102
        SendLogin,        // 1105: send the login request, 1503 when written
        ShowLoggingIn,    // 1503
        OpenSession,      // 1504: stop the timer, open the main window, hold the account, hide
        StartUpdater,     // 1201
        ShowError,        // any other status: show it as the error and cancel
    };

    // The limit counts handled ticks: the 102nd tick of an attempt (tickCount 101) ends it.
    static bool timedOut(int tickCount) { return tickCount * kTickMs > kLimitMs; }
    static Action actionFor(int status, int tickCount);

    // Progress texts on the logging page; the dots cycle with the tick count.
    static QString connectingText(int tickCount);
    static QString loggingInText(int tickCount);
    static QString connectedText();  // the login request goes out
    static QString loggedInText();

    // The error line: "(shown)message of messageCode"; `retryAfter` is the wait a throttled check names.
    static QString errorMessage(int messageCode, int retryAfter = 0);
    static QString errorLine(int shownNumber, int messageCode, int retryAfter = 0);

    // The user centre's status for a check refused for too many attempts.
    static constexpr int kUserCentreTooManyAttempts = 6108;
    // A refused user-centre check: the message code (1301 for the wrong password, 1302 for too many
    // attempts, else 1199), the number shown, which is the centre's own status or transport error (0 for an
    // empty or unreadable reply), and the seconds to wait of a throttled check.
    struct UserCentreError {
        int messageCode;
        int shownNumber;
        int retryAfter;
    };
    static bool userCentreFailed(const LoginVerifyResult& result, UserCentreError* error);

    // Events from the business link. Each is accepted only while the current attempt or session can have
    // caused it; an event left over from a cancelled attempt must not steer a new one.
    enum class LinkEvent { Connected, LoginSucceeded, LoginRefused, LinkFailed, KickedOut };
    static bool accepts(int status, bool inSession, LinkEvent event);
};
