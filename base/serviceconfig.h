#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Addresses, credentials and web pages of the outside services: group "service" of service.ini in the
// working directory, read once (again only where a link to the services is made anew). Nothing of it lives in
// code; a missing value is an empty text and the feature that needs it refuses with a log line.
class ServiceConfig {
public:
    static ServiceConfig& Instance();

    QString Value(const char* key) const;
    int IntValue(const char* key, int fallback = 0) const;
    bool Has(const char* key) const { return !Value(key).isEmpty(); }

    // Reads another file in place of service.ini (tests and local runs).
    void LoadFrom(const QString& path);
    // Reads the file again: the services may have moved (a port taken while they restarted) and written
    // a new one.
    void Reload();
    // Replaces one value, or removes it when `value` is empty (tests).
    void Set(const char* key, const QString& value);

private:
    ServiceConfig();
    // False, with nothing changed, when `keepWhenEmpty` and the file gives no value.
    bool Read(const QString& path, bool keepWhenEmpty);
    struct Data;
    Data* d;
};

// The live SDK's application id and 32-byte signature (LiveAppId, LiveAppSign as 64 hex digits), shared by
// the client and the stream player. False when either is missing or malformed.
bool ReadLiveCredentials(uint32_t* appId, std::array<unsigned char, 32>* appSign);
