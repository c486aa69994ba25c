/*
 * Finds out whether this process records from a microphone or from the monitor of an output, by
 * asking the sound server. OwnCaptureSource asks for clients, then recordings, then the sources
 * recorded, in that order because each answer selects what matters in the next. The callbacks run
 * inside Connection::turn on the calling thread and gather their findings in one Query, so no lock
 * is needed. A single deadline covers connecting and all the requests together.
 */
#include "capturesource.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <vector>

namespace kvos {

namespace {

using Clock = std::chrono::steady_clock;

// Filled across the successive requests. The flag done belongs to the current request and must be
// cleared before the next one.
struct Query {
    std::string pid = std::to_string(getpid());
    std::set<uint32_t> clients;  // connections of ours (PipeWire names the process on these only)
    std::set<uint32_t> sources;  // recorded by captures of ours
    bool onMicrophone = false;
    std::string microphone, other;
    bool done = false;
};

// The server gives the process id as text, or nothing when the client did not state it.
bool Ours(const Query& query, const pa_proplist* properties) {
    const char* pid = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    return pid && query.pid == pid;
}

void OnClient(pa_context*, const pa_client_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    // Nonzero marks the end of the list or an error, and info must not be read then. An error also
    // sets done, so the wait ends.
    if (eol) {
        query->done = true;
        return;
    }
    if (Ours(*query, info->proplist)) query->clients.insert(info->index);
}

void OnSourceOutput(pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    if (eol) {
        query->done = true;
        return;
    }
    // A recording counts when it names our process itself or belongs to a connection that OnClient
    // found to be ours.
    if (Ours(*query, info->proplist) || query->clients.count(info->client))
        query->sources.insert(info->source);
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    // A source that vanished since the recordings were listed ends here without a finding.
    if (eol) {
        query->done = true;
        return;
    }
    const char* deviceClass = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_CLASS);
    // Either sign is enough: a link to the sink it monitors, or the device class.
    const bool monitor =
        info->monitor_of_sink != PA_INVALID_INDEX || (deviceClass && std::string(deviceClass) == "monitor");
    if (monitor) {
        query->other = info->name ? info->name : "";
    } else {
        query->onMicrophone = true;
        query->microphone = info->name ? info->name : "";
    }
}

// A connection to the server on a main loop of its own, each wait bounded by the query's deadline.
class Connection {
public:
    explicit Connection(Clock::time_point deadline) : m_deadline(deadline), m_loop(pa_mainloop_new()) {
        if (!m_loop) return;
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Kelvora microphone check");
    }
    ~Connection() {
        // The context goes first, since it works through the loop's API.
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_mainloop_free(m_loop);
    }

    bool connect(std::string* why) {
        if (!m_context) return *why = "no main loop", false;
        // Without autospawn, a mere question does not start a sound server.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return *why = pa_strerror(pa_context_errno(m_context)), false;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) return true;
            // Good states are the steps of connecting and ready itself; failed or terminated ends
            // the wait.
            if (!PA_CONTEXT_IS_GOOD(state)) return *why = pa_strerror(pa_context_errno(m_context)), false;
            if (!turn()) return *why = "the sound server does not answer", false;
        }
    }

    // Runs `op` until `done`; false when it failed or the time is up.
    bool finish(pa_operation* op, const bool& done) {
        // Null means the request could not even be issued.
        if (!op) return false;
        // done refers to the flag in Query, which a callback sets from within turn().
        bool ok = true;
        while (!done && ok) ok = turn() && pa_operation_get_state(op) != PA_OPERATION_CANCELLED;
        pa_operation_unref(op);
        return ok && done;
    }

    pa_context* context() const { return m_context; }

private:
    // One round of the main loop, waiting for events no longer than the time left.
    bool turn() {
        // With 1.5 s left, poll gets 1500000 microseconds; less than one microsecond rounds to 0
        // and counts as time up.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now());
        if (left.count() <= 0) return false;
        return pa_mainloop_prepare(m_loop, int(left.count())) >= 0 && pa_mainloop_poll(m_loop) >= 0 &&
               pa_mainloop_dispatch(m_loop) >= 0;
    }

    const Clock::time_point m_deadline;
    pa_mainloop* m_loop;
    pa_context* m_context = nullptr;
};

}  // namespace

CaptureSource OwnCaptureSource(int boundMs) {
    CaptureSource result;
    Connection server(Clock::now() + std::chrono::milliseconds(boundMs));
    if (!server.connect(&result.why)) return result;
    Query query;
    if (!server.finish(pa_context_get_client_info_list(server.context(), &OnClient, &query), query.done)) {
        result.why = "the sound server did not list its clients";
        return result;
    }
    query.done = false;
    if (!server.finish(pa_context_get_source_output_info_list(server.context(), &OnSourceOutput, &query),
                       query.done)) {
        result.why = "the sound server did not list its recordings";
        return result;
    }
    if (query.sources.empty()) {
        result.why = "the sound server lists no recording of this process";
        return result;
    }
    for (uint32_t source : query.sources) {
        // Left set, it would make finish return before this source was described.
        query.done = false;
        if (!server.finish(pa_context_get_source_info_by_index(server.context(), source, &OnSource, &query),
                           query.done)) {
            result.why = "the sound server did not describe a source";
            return result;
        }
    }
    // One microphone outweighs any number of monitors: recording both reports Microphone.
    if (query.onMicrophone) {
        result.kind = CaptureSource::Microphone;
        result.name = query.microphone;
    } else if (!query.other.empty()) {
        result.kind = CaptureSource::NotMicrophone;
        result.name = query.other;
    } else {
        result.why = "the sources recorded are gone";
    }
    return result;
}

}  // namespace kvos
