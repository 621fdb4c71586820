/*
 * Connects once to a sound server and looks up its default recording source, turning libpulse's
 * callbacks into blocking calls. state() makes the single attempt and caches its outcome, and
 * defaultSource() goes through it before touching the main loop. Callbacks run on the loop's
 * thread, store their result and signal; the caller holds the loop's lock and sleeps in
 * waitLocked(), which gives the lock up while it waits.
 */
#include "platform/linux/pulseaudio_connection.h"

#include <dlfcn.h>

#include <mutex>

namespace tarnwick::speech::platform {

namespace {

// How long a server may take to accept us or answer a query.
constexpr double kServerTimeout = 5.0;

void signalMainloop(pa_context*, void* mainloop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

// True once waiting is pointless: the context is ready, or it has failed or ended. The steps
// between, such as authorizing, count as good and keep the wait going.
bool isSettled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

}  // namespace

void silencePulseAudioLogging() {
  // libpulse logs its errors to stderr and reads PULSE_LOG for more; its log
  // target is set through its common library's functions, which are not part
  // of the public headers, so they are looked up and used when present.
  static std::once_flag once;
  std::call_once(once, [] {
    using ParseTarget = void* (*)(const char*);
    using UseTarget = void (*)(void*);
    auto parseTarget = reinterpret_cast<ParseTarget>(dlsym(RTLD_DEFAULT, "pa_log_parse_target"));
    auto setTarget = reinterpret_cast<UseTarget>(dlsym(RTLD_DEFAULT, "pa_log_set_target"));
    auto freeTarget = reinterpret_cast<UseTarget>(dlsym(RTLD_DEFAULT, "pa_log_target_free"));
    if (!parseTarget || !setTarget || !freeTarget) return;
    if (void* target = parseTarget("null")) {
      setTarget(target);  // copies it
      freeTarget(target);
    }
  });
}

PulseAudioConnection& PulseAudioConnection::shared() {
  static auto* connection = new PulseAudioConnection();
  return *connection;
}

PulseAudioConnection::~PulseAudioConnection() {
  // Stopping joins the loop's thread, so the context can then be taken down without the lock. The
  // loop is freed last because the context uses its API.
  if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

PulseAudioConnection::State PulseAudioConnection::state() {
  std::lock_guard lock(stateMutex_);
  if (!tried_) {
    // A failed attempt counts too: later calls return the cached failure and do not reconnect.
    // Callers arriving during the attempt block on the mutex until it ends.
    tried_ = true;
    state_ = connect();
  }
  return state_;
}

PulseAudioConnection::State PulseAudioConnection::connect() {
  silencePulseAudioLogging();
  mainloop_ = pa_threaded_mainloop_new();
  if (!mainloop_) return State::noServer;
  pa_threaded_mainloop_set_name(mainloop_, "tarnwick-capture");
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "tarnwick-speech");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_),
                                          "tarnwick-speech", properties);
  pa_proplist_free(properties);
  if (!context_) return State::noServer;
  pa_context_set_state_callback(context_, signalMainloop, mainloop_);

  // Taken before the loop starts, so its thread cannot dispatch events until waitLocked() releases
  // the lock.
  pa_threaded_mainloop_lock(mainloop_);
  if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(),
                         PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(mainloop_) < 0) {
    const bool denied = pa_context_errno(context_) == PA_ERR_ACCESS;
    pa_threaded_mainloop_unlock(mainloop_);
    return denied ? State::accessDenied : State::noServer;
  }
  // The result is not needed, because a timeout leaves the context in a state other than ready,
  // which is handled below.
  waitLocked([this] { return isSettled(pa_context_get_state(context_)); }, kServerTimeout);
  State state = State::connected;
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    state = pa_context_errno(context_) == PA_ERR_ACCESS ? State::accessDenied : State::noServer;
    pa_context_disconnect(context_);
  }
  pa_threaded_mainloop_unlock(mainloop_);
  return state;
}

std::optional<PulseAudioSource> PulseAudioConnection::defaultSource() {
  if (state() != State::connected) return std::nullopt;

  struct Query {
    pa_threaded_mainloop* mainloop;
    bool answered = false;
    std::string defaultName;
    std::optional<PulseAudioSource> source;
  } query{mainloop_, false, {}, std::nullopt};

  pa_threaded_mainloop_lock(mainloop_);
  auto wait = [&](pa_operation* operation) {
    // Without an operation no callback will come, and waiting would just use up the timeout.
    if (!operation) return false;
    // Both queries share this flag, so the second would return at once without the reset. The lock
    // held since the request keeps the callback from answering earlier.
    query.answered = false;
    const bool answered = waitLocked([&] { return query.answered; }, kServerTimeout);
    // The callback writes to query on this stack frame, so a late answer must not reach it after
    // the return.
    if (!answered) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return answered;
  };
  const bool haveServerInfo = wait(pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* q = static_cast<Query*>(data);
        // Copied because the server info is valid only during the callback.
        if (info && info->default_source_name) q->defaultName = info->default_source_name;
        q->answered = true;
        pa_threaded_mainloop_signal(q->mainloop, 0);
      },
      &query));
  if (haveServerInfo && !query.defaultName.empty()) {
    wait(pa_context_get_source_info_by_name(
        context_, query.defaultName.c_str(),
        [](pa_context*, const pa_source_info* info, int last, void* data) {
          auto* q = static_cast<Query*>(data);
          if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
            q->source = PulseAudioSource{info->name, info->sample_spec, info->channel_map};
          }
          // The final call carries no info and a nonzero value, on failure as well, so an unknown
          // name ends the wait with no source.
          if (last) {
            q->answered = true;
            pa_threaded_mainloop_signal(q->mainloop, 0);
          }
        },
        &query));
  }
  pa_threaded_mainloop_unlock(mainloop_);
  return query.source;
}

}  // namespace tarnwick::speech::platform
