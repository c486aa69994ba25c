/*
 * Maps a status code and a tick count to the next action, the progress text, the error line and
 * the answer whether a link event still counts. Nothing is stored here: the caller passes its
 * current status and tick count each time and carries out the result itself.
 */
#include "loginsequence.h"

#include "loginverifyresult.h"

namespace {

// Three dots, two dots and a blank, one dot and two blanks: the text keeps its width while it cycles.
QString withDots(const QString& text, int tickCount) {
    static const char* const kTails[] = {"...", ".. ", ".  "};
    int phase = tickCount % 3;
    // The remainder takes the sign of the dividend: -1 % 3 is -1, which would index before the
    // table; adding 3 gives 2, the one-dot tail.
    if (phase < 0) phase += 3;
    return text + QString::fromLatin1(kTails[phase]);
}

// True from the start of connecting until logged in; idle, started and the error codes have no
// link of their own.
bool linkInUse(int status) {
    switch (status) {
        case LoginSequence::kConnecting:
        case LoginSequence::kConnected:
        case LoginSequence::kRequestSent:
        case LoginSequence::kLoggedIn:
            return true;
        default:
            return false;
    }
}

}  // namespace

LoginSequence::Action LoginSequence::actionFor(int status, int tickCount) {
    // The limit outranks the status, even a login that has just succeeded. Tick count 100 gives
    // 30000 ms and still goes on; 101 gives 30300 and times out.
    if (timedOut(tickCount)) return Action::TimedOut;
    switch (status) {
        case kStarted:
            return Action::CheckUserCentre;
        case kConnecting:
            return Action::ShowConnecting;
        case kConnected:
            return Action::SendLogin;
        case kRequestSent:
            return Action::ShowLoggingIn;
        case kLoggedIn:
            return Action::OpenSession;
        case kVersionTooOld:
            return Action::StartUpdater;
        default:
            return Action::ShowError;
    }
}

QString LoginSequence::connectingText(int tickCount) {
    return withDots(QStringLiteral("正在链接服务器"), tickCount);
}

QString LoginSequence::loggingInText(int tickCount) {
    return withDots(QStringLiteral("正在登陆"), tickCount);
}

QString LoginSequence::connectedText() { return QStringLiteral("链接服务器成功,进行登陆..."); }

QString LoginSequence::loggedInText() { return QStringLiteral("登陆成功..."); }

QString LoginSequence::errorMessage(int messageCode, int retryAfter) {
    switch (messageCode) {
        case kRefused:
        case kConnectTimeout:
        case kConnectError:
        case kLinkFailed:
            return QStringLiteral("服务器连接失败");
        case kLoginFailed:
            return QStringLiteral("登陆失败");
        case kVersionTooOld:
            return QStringLiteral("版本过低(请至官网下载)");
        case kWrongPassword:
            return QStringLiteral("账号密码错误");
        case kTooManyAttempts:
            // A wait of zero or less means that no time is known, so the text names none.
            return retryAfter > 0 ? QStringLiteral("尝试次数过多，请%1秒后再试").arg(retryAfter)
                                  : QStringLiteral("尝试次数过多，请稍后再试");
        case kAlreadyLoggedIn:
            return QStringLiteral("该账号已登录!");
        case kSignInLost:
            return QStringLiteral("登录已失效（服务中断过久），请重新登录");
        case kUserCentreUnreachable:
            return QStringLiteral("链接数据中心失败");
        case kTimeout:
            return QStringLiteral("登录反馈连接超时。");
        case kEmptyFields:
            return QStringLiteral("账号密码不可为空");
        case kUserCentreError:
            return QStringLiteral("数据中心异常");
        default:
            return QStringLiteral("未知错误");
    }
}

QString LoginSequence::errorLine(int shownNumber, int messageCode, int retryAfter) {
    // The number and the text may come from different codes: shown number 6106 with message code
    // 1301 gives "(6106)账号密码错误".
    return QStringLiteral("(%1)%2").arg(shownNumber).arg(errorMessage(messageCode, retryAfter));
}

bool LoginSequence::userCentreFailed(const LoginVerifyResult& result, UserCentreError* error) {
    // Must come before the general test for a nonzero code, which would report a plain login
    // failure and drop the wait.
    if (result.code == kUserCentreTooManyAttempts) {
        *error = {kTooManyAttempts, result.code, result.retryAfter};
        return true;
    }
    if (result.code != 0) {
        *error = {result.code == 6106 ? int(kWrongPassword) : int(kLoginFailed), result.code, 0};
        return true;
    }
    // Code 0 alone is no success: without the ok flag the check still counts as failed, and 0 is
    // shown.
    if (!result.ok) {
        *error = {kLoginFailed, 0, 0};
        return true;
    }
    // On success the error struct stays unwritten, so the caller may read it only after true.
    return false;
}

bool LoginSequence::accepts(int status, bool inSession, LinkEvent event) {
    // In session the status follows every event of the link, though nothing acts on it.
    if (inSession) return true;
    // At 1503 a login answer is accepted; once the status is 1504 a repeated one is refused, while
    // a kick-out or a link failure still gets through.
    switch (event) {
        case LinkEvent::LoginSucceeded:
        case LinkEvent::LoginRefused:
            // Only the answer to a request this attempt has written.
            return status == kRequestSent;
        case LinkEvent::Connected:
        case LinkEvent::LinkFailed:
        case LinkEvent::KickedOut:
            // Idle or not yet connecting: the link in question belonged to an attempt that was cancelled.
            return linkInUse(status);
    }
    return false;
}
