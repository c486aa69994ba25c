/*
 * Sends a login check by GET and a profile change by POST through HttpClient and turns the JSON
 * replies into result structs. Both calls run alike: reset the result, take a base address from
 * ServiceConfig, send, log the reply with hidden members masked, then read the status and copy out
 * the fields. Each early return therefore leaves a result that is not ok, with a libcurl code
 * where the request itself failed. The parsed tree belongs to the call, which deletes it once the
 * strings are copied.
 */
#include "cuserdatacenterinterface.h"

#include <algorithm>

#include <QUuid>

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <cmath>
#include <cstring>

#include "httpclient.h"
#include "log.h"
#include "serviceconfig.h"

namespace {
// Secrets and personal data never reach the log: their values are replaced by this mark.
const char* const kHiddenMembers[] = {"token", "device", "email", "phone", "qq"};
const char kHiddenMark[] = "***";

// The match is exact and case-sensitive. Array elements have no key, hence the null check.
bool IsHiddenMember(const char* name) {
    if (!name) return false;
    for (const char* hidden : kHiddenMembers)
        if (std::strcmp(name, hidden) == 0) return true;
    return false;
}

// Walks the tree depth first. A hidden member is replaced whole, so an object or array under such
// a key goes too; other children are searched in turn.
void HideMembers(cJSON* item) {
    for (cJSON* child = item ? item->child : nullptr; child;) {
        // Taken now, because replacing or detaching the child frees it.
        cJSON* next = child->next;
        if (cJSON_IsObject(item) && IsHiddenMember(child->string)) {
            // Replaced in place (the key moves over), so a repeated key is hidden too.
            cJSON* mark = cJSON_CreateString(kHiddenMark);
            if (mark) {
                // The mark takes over the key's memory together with the flag that says whether
                // cJSON may free it. Clearing the child's pointer keeps the key from being freed
                // with the child while the mark still uses it.
                mark->string = child->string;
                mark->type |= child->type & cJSON_StringIsConst;
                child->string = nullptr;
                cJSON_ReplaceItemViaPointer(item, child, mark);
            } else {
                // With no memory for the mark, the member is dropped rather than shown.
                cJSON_Delete(cJSON_DetachItemViaPointer(item, child));
            }
        } else {
            HideMembers(child);
        }
        child = next;
    }
}

// The reply as it may be logged. An unreadable reply is not shown at all: nothing in it can be told
// apart from a token.
std::string LoggableReply(const cJSON* root, size_t replySize) {
    if (!root) return "(unreadable, " + std::to_string(replySize) + " bytes)";
    // The masking works on a copy, since the caller still reads the real token from root. If the
    // copy or the print fails, the text is empty.
    cJSON* copy = cJSON_Duplicate(root, true);
    HideMembers(copy);
    char* printed = copy ? cJSON_PrintUnformatted(copy) : nullptr;
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(copy);
    return text;
}

// A form body as it may be logged, the values of hidden fields replaced.
std::string LoggableForm(const std::string& body) {
    std::string out;
    size_t start = 0;
    // The bound includes size() so that an empty last pair gets its pass: "a=1&" has size 4, the
    // second pass starts at 4, adds nothing, and start becomes 5, which ends the loop.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(start, end - start);
        size_t eq = pair.find('=');
        // "token=abc&nick=Al" comes out as "token=***&nick=Al"; a pair without "=" is copied as it
        // is.
        if (eq != std::string::npos && IsHiddenMember(pair.substr(0, eq).c_str()))
            pair = pair.substr(0, eq + 1) + kHiddenMark;
        out += pair;
        if (end < body.size()) out += '&';
        start = end + 1;
    }
    return out;
}

// Gives empty text for a missing member, one that is not a string, or a null object, so callers
// need no checks of their own.
std::string Text(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : std::string();
}

// Whole numbers only; ids stay exact up to 2^53, the reach of a JSON number read as a double.
bool WholeNumber(const cJSON* item, int64_t* out) {
    if (!cJSON_IsNumber(item)) return false;
    double value = item->valuedouble;
    // The upper bound is exclusive because 2^63 does not fit an int64_t and casting it would be
    // undefined. The range test is negated as a whole so that NaN, which fails every comparison,
    // is refused as well.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0) || std::floor(value) != value)
        return false;
    *out = static_cast<int64_t>(value);
    return true;
}

// A missing, fractional or non-numeric value gives empty text, as does a code outside 0 to 2.
std::string SexText(const cJSON* item) {
    int64_t sex = -1;
    if (!WholeNumber(item, &sex)) return {};
    switch (sex) {
        case 0:
            return "unknow";
        case 1:
            return "m";
        case 2:
            return "f";
        default:
            return {};
    }
}

// Base address of a service without a trailing slash, or empty (with a log line) when not configured.
std::string BaseAddress(const char* key) {
    QString base = ServiceConfig::Instance().Value(key);
    while (base.endsWith('/')) base.chop(1);
    if (base.isEmpty()) LogWrite(LOG_ERROR, "service.ini has no %s: the user-centre call is refused", key);
    return base.toStdString();
}
}  // namespace

CUserDataCenterInterface* CUserDataCenterInterface::GetInstance() {
    static CUserDataCenterInterface* instance = new CUserDataCenterInterface;
    return instance;
}

// The texts are taken by value because they are escaped in place below. After the reset, ok turns
// true only in the branch that has found status 0, a token and a user id.
void CUserDataCenterInterface::LoginVerify(std::string account, std::string passwd, LoginVerifyResult* result,
                                           std::string device, HttpCancel* cancel) {
    if (!result) return;
    *result = LoginVerifyResult();
    // The same id stands in the log lines and in the request's path, so the two can be matched.
    const std::string messageId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    LogWrite(LOG_DEBUG, "messageid (%s) user: %s request login verify", messageId.c_str(), account.c_str());

    const std::string base = BaseAddress("UserCentreUrl");
    if (base.empty()) {
        // No request is sent; the caller sees the code libcurl uses for a malformed URL.
        result->code = CURLE_URL_MALFORMAT;
        return;
    }
    // Escaping comes before the URL is joined: a "&" or "=" inside a value would otherwise start
    // another parameter.
    UrlEscape(account);
    UrlEscape(passwd);
    UrlEscape(device);
    std::string url =
        base + "/vodrin/api/userLogin/" + messageId + ".htmls?" + "account=" + account + "&passwd=" + passwd;
    if (!device.empty()) url += "&device=" + device;
    std::string reply;
    int rc = HttpClient::GetInstance()->Get(url, reply, cancel);
    // This only adds a log line; the cancelled check then returns through the general failure
    // branch with the same code.
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        LogWrite(LOG_DEBUG, "messageid (%s) login verify cancelled while it waited", messageId.c_str());
    if (rc != CURLE_OK) {
        result->code = rc;
        return;
    }
    // The code stays 0 here, as it does for an unreadable reply.
    if (reply.empty()) return;

    cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
    LogWrite(LOG_DEBUG, "UserData Center Login Response string,%s",
             LoggableReply(root, reply.size()).c_str());
    if (!root) return;

    int64_t status = 0;
    if (!WholeNumber(cJSON_GetObjectItemCaseSensitive(root, "status"), &status)) {
        LogWrite(LOG_ERROR, "user-centre login reply has no status");
    } else if (status != 0) {
        result->code = static_cast<int>(status);
        int64_t retryAfter = 0;
        // The wait is capped at one day: 100000 seconds becomes 86400. A missing, zero or negative
        // value leaves retryAfter at 0.
        if (WholeNumber(cJSON_GetObjectItemCaseSensitive(root, "retryAfter"), &retryAfter) && retryAfter > 0)
            result->retryAfter = static_cast<int>(std::min<int64_t>(retryAfter, 24 * 3600));
    } else {
        // A session needs its token and the user's id; a reply without them is as good as unreadable.
        const cJSON* token = cJSON_GetObjectItemCaseSensitive(root, "token");
        const cJSON* data = cJSON_GetObjectItemCaseSensitive(root, "data");
        const cJSON* detail = cJSON_GetObjectItemCaseSensitive(data, "userDetail");
        int64_t userId = 0;
        // A missing "data" makes detail null, which fails the object test before userId is looked
        // up.
        if (!cJSON_IsString(token) || !cJSON_IsObject(detail) ||
            !WholeNumber(cJSON_GetObjectItemCaseSensitive(detail, "userId"), &userId)) {
            LogWrite(LOG_ERROR, "user-centre login reply lacks the token or the user id");
        } else {
            result->ok = true;
            result->token = token->valuestring;
            result->userId = userId;
            // The remaining fields are optional: an absent one becomes empty text and the login
            // still succeeds.
            result->account = Text(detail, "account");
            result->nick = Text(detail, "nick");
            result->sex = SexText(cJSON_GetObjectItemCaseSensitive(detail, "sex"));
            result->email = Text(detail, "email");
            result->phone = Text(detail, "phone");
            result->qq = Text(detail, "qq");
            result->ico = Text(detail, "ico");
            result->mark = Text(detail, "mark");
            // Read from the top level of the reply, beside the token, not from userDetail.
            result->device = Text(root, "device");
        }
    }
    // token, data and detail point into this tree and end with it.
    cJSON_Delete(root);
}

void CUserDataCenterInterface::UserBaseDataModify(std::string token, std::string fields,
                                                  UserDetailModifyResult* result) {
    if (!result) return;
    *result = UserDetailModifyResult();
    // fields brings its own leading "&": token "ab" with "&nick=Al" gives "token=ab&nick=Al".
    fields = "token=" + token + fields;
    LogWrite(LOG_DEBUG, "CUserDataCenterInterface::UserBaseDataModify() request post string Begin str:%s",
             LoggableForm(fields).c_str());

    const std::string base = BaseAddress("AuthCentreUrl");
    if (base.empty()) {
        result->code = CURLE_URL_MALFORMAT;
        return;
    }
    std::string reply;
    int rc =
        HttpClient::GetInstance()->Post(base + "/authcenter/userDetail/changeDetail.htmls", fields, reply);
    if (rc != CURLE_OK) {
        result->code = rc;
        return;
    }
    if (reply.empty()) return;

    cJSON* root = cJSON_ParseWithLength(reply.data(), reply.size());
    LogWrite(LOG_DEBUG, "UserData Center Motify Response string,%s",
             LoggableReply(root, reply.size()).c_str());
    if (!root) return;

    int64_t status = 0;
    if (!WholeNumber(cJSON_GetObjectItemCaseSensitive(root, "status"), &status)) {
        LogWrite(LOG_ERROR, "user-centre profile reply has no status");
    } else {
        // The message is kept for a refused change too.
        result->msg = Text(root, "msg");
        result->ok = status == 0;
        const cJSON* data = cJSON_GetObjectItemCaseSensitive(root, "data");
        const cJSON* detail = cJSON_GetObjectItemCaseSensitive(data, "userDetail");
        // A reply with status 0 but no userDetail still counts as done; the detail fields then
        // keep their reset values.
        if (result->ok && cJSON_IsObject(detail)) {
            result->account = Text(detail, "account");
            result->email = Text(detail, "email");
            int64_t gender = 0;
            // Kept as the number received, unlike the login's sex, which becomes text.
            if (WholeNumber(cJSON_GetObjectItemCaseSensitive(detail, "gender"), &gender))
                result->gender = static_cast<int>(gender);
            result->nick = Text(detail, "nick");
            result->signature = Text(detail, "signature");
            result->icon = Text(detail, "icon");
        }
    }
    cJSON_Delete(root);
}
