// When a window configured visible is first shown: once its page has loaded, so that it never
// shows an empty frame. A web view draws nothing while its window is hidden; once the page's
// document, styles, images and start scripts are in (the load finished), its first frame follows
// the show at once. A load that fails shows the window too (the page's own error handling, or
// the web view's error page), and a page that never finishes gets its window after the fallback.
#pragma once

namespace zoravin::shell {

inline constexpr unsigned FIRST_SHOW_FALLBACK_MS = 5000;

enum class PageLoad { Started, Committed, Finished, Failed };

// One window's pending first show, on the main thread: it happens at most once, and not at all
// once the window has been shown or hidden on purpose.
class FirstShow {
public:
    explicit FirstShow(bool pending) : pending_(pending) {}

    // Whether the window is to be shown now, at this stage of its page's load.
    bool on_load(PageLoad stage) { return (stage == PageLoad::Finished || stage == PageLoad::Failed) && take(); }
    // Whether the window is to be shown now that the fallback time has passed.
    bool on_fallback() { return take(); }
    // The window was shown or hidden by a caller: that decision stands.
    void cancel() { pending_ = false; }
    bool pending() const { return pending_; }

private:
    bool take() {
        const bool was = pending_;
        pending_ = false;
        return was;
    }

    bool pending_;
};

}  // namespace zoravin::shell
