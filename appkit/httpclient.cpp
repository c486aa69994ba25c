#include "httpclient.h"

#include <curl/curl.h>

#include <climits>
#include <cstdlib>

namespace {
size_t AppendReply(char* data, size_t size, size_t count, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}
}  // namespace

HttpClient::HttpClient() {
    curl_global_init(CURL_GLOBAL_ALL);
    atexit(curl_global_cleanup);
}

HttpClient* HttpClient::GetInstance() {
    static HttpClient* instance = new HttpClient;
    return instance;
}

int HttpClient::Get(const std::string& url, std::string& reply) { return Perform(url, nullptr, reply); }

int HttpClient::Post(const std::string& url, const std::string& body, std::string& reply) {
    return Perform(url, &body, reply);
}

int HttpClient::Perform(const std::string& url, const std::string* body, std::string& reply) {
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // Sized explicitly, so a stray NUL byte never cuts the body short.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result;
}

void UrlEscape(std::string& text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) return;
    // libcurl ignores the handle for escaping, so this works before any request was made.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) return;
    text = escaped;
    curl_free(escaped);
}
