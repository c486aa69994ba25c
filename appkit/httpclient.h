#pragma once

#include <string>

class HttpCancel;

// One blocking libcurl request per call, on the caller's thread: 10 s to connect, 10 s in all, no
// signals (the calls may run on any thread). Certificate checks keep libcurl's defaults (on).
class HttpClient {
public:
    // The first call initialises libcurl for the whole process; its clean-up runs at exit.
    static HttpClient* GetInstance();

    // Append the reply body, whatever the HTTP status, to `reply`. Result: libcurl's code, 0 on
    // success, 2 (CURLE_FAILED_INIT) when no request handle could be made.
    // A request given `cancel` ends at once when it is cancelled, with CURLE_ABORTED_BY_CALLBACK.
    int Get(const std::string& url, std::string& reply, HttpCancel* cancel = nullptr);
    // `body` goes as form fields (application/x-www-form-urlencoded).
    int Post(const std::string& url, const std::string& body, std::string& reply);

private:
    HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    int Perform(const std::string& url, const std::string* body, std::string& reply, HttpCancel* cancel);
    // As curl_easy_perform on the handle `curl`, waiting in a poll that `cancel` can wake.
    static int PerformCancellable(void* curl, HttpCancel& cancel);
};

// Percent-encodes every byte but letters, digits and "-", ".", "_", "~", in place; leaves the text
// unchanged when libcurl cannot encode it.
void UrlEscape(std::string& text);
