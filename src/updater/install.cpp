// The install: a streamed, hashed download into "{exe}.new", its checks, and the swap.
#include <algorithm>
#include <limits>

#include "os/crypto.h"
#include "updater/request.h"
#include "updater/texts.h"
#include "updater/updater.h"

namespace zoravin::updater {

namespace {

constexpr std::size_t WRITE_BUFFER_BYTES = 131'072;
constexpr std::string_view WHITESPACE = " \t\r\n\f\v";

std::atomic<int> swaps_in_progress{0};

std::string with_cause(std::string_view prefix, const std::string& cause) { return std::string(prefix) + cause; }

std::string file_name_of(const os::Os& os, const std::string& path) {
    const auto pos = path.find_last_of(os.path_separator() == '\\' ? "\\/" : "/");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::optional<std::string> normalised_digest(std::string_view text) {
    const auto first = text.find_first_not_of(WHITESPACE);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(WHITESPACE) - first + 1);
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
        out += c;
    }
    if (out.size() != 64) return std::nullopt;
    return out;
}

// The file being downloaded, written through a buffer; removed again unless it is kept.
class TemporaryFile {
public:
    TemporaryFile(os::Os& os, std::string path, std::unique_ptr<os::FileWriter> writer)
        : os_(os), path_(std::move(path)), writer_(std::move(writer)) {
        buffer_.reserve(WRITE_BUFFER_BYTES);
    }
    ~TemporaryFile() {
        if (writer_) (void)writer_->close();
        if (!kept_) (void)os_.remove_file(path_);
    }

    Status write(std::span<const std::uint8_t> bytes) {
        if (buffer_.size() + bytes.size() > WRITE_BUFFER_BYTES) {
            if (auto flushed = flush_buffer(); !flushed) return flushed;
        }
        if (bytes.size() >= WRITE_BUFFER_BYTES) return writer_->write(bytes);
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return {};
    }

    // Empties the buffer, forces the data to the disk and closes the file.
    std::optional<std::string> finish() {
        if (auto flushed = flush_buffer(); !flushed) return with_cause(texts::FLUSH_FAILED, flushed.error());
        if (auto synced = writer_->flush_to_disk(); !synced) return with_cause(texts::SYNC_FAILED, synced.error());
        auto closed = writer_->close();
        writer_.reset();
        if (!closed) return with_cause(texts::SYNC_FAILED, closed.error());
        return std::nullopt;
    }

    void keep() { kept_ = true; }

private:
    Status flush_buffer() {
        if (buffer_.empty()) return {};
        auto written = writer_->write(buffer_);
        buffer_.clear();
        return written;
    }

    os::Os& os_;
    std::string path_;
    std::unique_ptr<os::FileWriter> writer_;
    std::vector<std::uint8_t> buffer_;
    bool kept_ = false;
};

struct Place {
    std::string target;
    std::string temporary;
    bool in_place = false;
};

// Finds where the download may be written: beside the executable, or the per-user fallback folder.
Result<Place> choose_place(os::Os& os, const std::string& executable) {
    Place place{executable, executable + ".new", true};
    (void)os.remove_file(place.temporary);
    if (auto probe = os.create_file_writer(place.temporary)) {
        (void)(*probe)->close();
        return place;
    }
    auto local = os.env("LOCALAPPDATA");
    if (!local || local->empty()) return make_error(std::string(texts::FOLDER_NOT_WRITABLE));
    const std::string folder = os::join_path(os, *local, FALLBACK_FOLDER);
    if (auto made = os.create_directories(folder); !made)
        return make_error(with_cause(texts::FALLBACK_FOLDER_FAILED, made.error()));
    std::string name = file_name_of(os, executable);
    if (name.empty()) name = FALLBACK_EXE_NAME;
    place = {os::join_path(os, folder, name), os::join_path(os, folder, name) + ".new", false};
    (void)os.remove_file(place.temporary);
    return place;
}

Status copy_file(os::Os& os, const std::string& from, const std::string& to) {
    auto content = os.read_file(from, std::numeric_limits<std::uint64_t>::max());
    if (!content) return make_error(content.error());
    auto writer = os.create_file_writer(to);
    if (!writer) return make_error(writer.error());
    auto bytes = crypto::bytes_of(*content);
    Status done = (*writer)->write(bytes);
    if (done) done = (*writer)->flush_to_disk();
    if (auto closed = (*writer)->close(); done && !closed) done = closed;
    if (!done) (void)os.remove_file(to);
    return done;
}

std::string folder_of(const os::Os& os, const std::string& path) {
    const auto pos = path.find_last_of(os.path_separator() == '\\' ? "\\/" : "/");
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

// Puts the files the executable loads from its own folder beside a copy installed in another
// folder: each written in full under a temporary name, then renamed into place. One that is
// already there stays (it may be loaded by a running copy, and any of them serves).
Status place_companions(os::Os& os, const UpdaterSettings& settings, const std::string& executable,
                        const std::string& target) {
    for (const auto& name : settings.companion_files) {
        const std::string from = os::join_path(os, folder_of(os, executable), name);
        const std::string to = os::join_path(os, folder_of(os, target), name);
        if (os.file_exists(to)) continue;
        const std::string temporary = to + ".new";
        (void)os.remove_file(temporary);
        if (auto copied = copy_file(os, from, temporary); !copied) return make_error(name + ": " + copied.error());
        if (auto moved = os.rename_file(temporary, to); !moved) {
            (void)os.remove_file(temporary);
            return make_error(name + ": " + moved.error());
        }
    }
    return {};
}

void step(const UpdaterSettings& settings, std::string_view name) {
    if (settings.before_swap_step) settings.before_swap_step(name);
}

}  // namespace

Json to_json(const LauncherUpdateProgress& p) {
    return Json{{"phase", p.phase},
                {"downloadedBytes", p.downloaded_bytes},
                {"totalBytes", p.total_bytes},
                {"percent", p.percent}};
}

std::uint8_t download_percent(std::uint64_t downloaded, std::uint64_t total) {
    if (total == 0) return 50;
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = downloaded > MAX / 100 ? MAX : downloaded * 100;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(99, scaled / total));
}

SwapInProgress::SwapInProgress() { swaps_in_progress.fetch_add(1); }
SwapInProgress::~SwapInProgress() { swaps_in_progress.fetch_sub(1); }
bool SwapInProgress::active() { return swaps_in_progress.load() > 0; }

void wait_for_swap_to_finish(os::Os& os, std::uint64_t max_wait_ms) {
    constexpr std::uint64_t POLL_MS = 10;
    for (std::uint64_t waited = 0; SwapInProgress::active() && waited < max_wait_ms; waited += POLL_MS)
        os.sleep_ms(POLL_MS);
}

Result<std::string> swap_in_new_executable(os::Os& os, const UpdaterSettings& settings, const std::string& executable,
                                           const std::string& temporary) {
    SwapInProgress guard;
    std::string old_file = executable + ".old";
    step(settings, "remove-old");
    if (os.file_exists(old_file) && !os.remove_file(old_file)) {
        old_file = executable + "." + std::to_string(os.current_process_id()) + ".old";
        (void)os.remove_file(old_file);
    }

    if (settings.swap_style == SwapStyle::CopyThenReplace) {
        // The path keeps the old file until one rename puts the new one there.
        step(settings, "copy-old");
        if (auto copied = copy_file(os, executable, old_file); !copied)
            return make_error(with_cause(texts::OLD_FILE_FAILED, copied.error()));
        step(settings, "replace");
        if (auto placed = os.replace_file(temporary, executable); !placed) {
            (void)os.remove_file(temporary);
            (void)os.remove_file(old_file);
            return make_error(with_cause(texts::PLACE_FAILED, placed.error()));
        }
        step(settings, "done");
        return old_file;
    }

    step(settings, "rename-old");
    // Windows cannot replace a running image, so the path is empty from here to the next rename:
    // nothing may come between them (a start-up repairs the path after a kill just here).
    if (auto moved = os.rename_file(executable, old_file); !moved)
        return make_error(with_cause(texts::OLD_FILE_FAILED, moved.error()));
    if (auto placed = os.rename_file(temporary, executable); !placed) {
        // The path must hold a runnable file again before the new one may go.
        bool restored = static_cast<bool>(os.rename_file(old_file, executable));
        if (!restored) restored = static_cast<bool>(copy_file(os, old_file, executable));
        if (restored) (void)os.remove_file(temporary);
        return make_error(with_cause(texts::PLACE_FAILED, placed.error()));
    }
    step(settings, "done");
    return old_file;
}

Result<InstalledUpdate> run_update_install_task(os::Os& os, const UpdaterSettings& settings, const OfferMemory& offers,
                                                const InstallRequest& request, const ProgressSink& progress) {
    const auto report = [&](std::string phase, std::uint64_t done, std::uint64_t total, std::uint8_t percent) {
        if (progress) progress({std::move(phase), done, total, percent});
    };

    auto executable = os.current_executable_path();
    if (!executable) return make_error(with_cause(texts::EXE_PATH_FAILED, executable.error()));
    const auto expected_digest = normalised_digest(request.expected_sha256);
    if (!expected_digest) return make_error(std::string(texts::DIGEST_FORM));
    auto endpoint = parse_update_url(request.download_url, settings.update_host);
    if (!endpoint) return make_error(endpoint.error());
    if (!offers.matches(request.download_url, *expected_digest, request.expected_size))
        return make_error(std::string(texts::NOT_OFFERED));

    auto place = choose_place(os, *executable);
    if (!place) return make_error(place.error());
    auto writer = os.create_file_writer(place->temporary);
    if (!writer) return make_error(with_cause(texts::TEMP_FILE_FAILED, writer.error()));
    TemporaryFile file(os, place->temporary, std::move(*writer));

    crypto::Sha256Stream digest;
    std::uint64_t last_report = os.now_ms();
    std::uint64_t downloaded = 0;
    std::uint64_t total = request.expected_size;
    std::uint64_t limit = request.expected_size ? request.expected_size : MAX_UNSIZED_DOWNLOAD;
    std::string header;  // the first bytes, for the executable signature
    report("downloading", 0, total, 0);

    auto response = run_update_request(
        os, *endpoint, settings.download_timeouts, settings.ca_file,
        [&](const os::HttpResponseHead& head) -> std::optional<std::string> {
            const std::uint64_t length = head.content_length.value_or(0);
            if (total == 0) total = length;
            if (request.expected_size == 0 && length != 0) limit = std::min(limit, length);
            return std::nullopt;
        },
        [&](std::span<const std::uint8_t> chunk) -> std::optional<std::string> {
            // More than was announced cannot be the offered file: stop before it fills the disk.
            if (chunk.size() > limit - downloaded) return std::string(texts::SIZE_MISMATCH);
            for (std::size_t i = 0; i < chunk.size() && header.size() < settings.executable_magic.size(); ++i)
                header += static_cast<char>(chunk[i]);
            if (auto written = file.write(chunk); !written) return with_cause(texts::WRITE_FAILED, written.error());
            digest.update(chunk);
            downloaded += chunk.size();
            if (const auto now = os.now_ms(); now - last_report >= PROGRESS_INTERVAL_MS) {
                report("downloading", downloaded, total, download_percent(downloaded, total));
                last_report = now;
            }
            return std::nullopt;
        });
    if (!response) return make_error(response.error());
    if (auto failed = file.finish()) return make_error(*failed);

    const std::string actual_digest = crypto::to_hex(digest.finish());
    report("verifying", downloaded, downloaded, 100);
    if (downloaded < MIN_EXECUTABLE_SIZE || header != settings.executable_magic)
        return make_error(std::string(texts::INCOMPLETE));
    if (request.expected_size != 0 && request.expected_size != downloaded)
        return make_error(std::string(texts::SIZE_MISMATCH));
    if (actual_digest != *expected_digest) return make_error(std::string(texts::DIGEST_MISMATCH));

    // From here on the temporary file belongs to the swap, which decides what becomes of it.
    file.keep();
    InstalledUpdate installed{place->target, std::nullopt};
    if (place->in_place) {
        auto old_file = swap_in_new_executable(os, settings, *executable, place->temporary);
        if (!old_file) return make_error(old_file.error());
        installed.old_file = *old_file;
    } else {
        SwapInProgress guard;
        // The executable comes last, so it never lands without what it loads.
        if (auto placed = place_companions(os, settings, *executable, place->target); !placed) {
            (void)os.remove_file(place->temporary);
            return make_error(with_cause(texts::MOVE_TO_FALLBACK_FAILED, placed.error()));
        }
        // One replacing rename: an earlier copy in the fallback folder stays until it succeeds.
        if (auto moved = os.replace_file(place->temporary, place->target); !moved)
            return make_error(with_cause(texts::MOVE_TO_FALLBACK_FAILED, moved.error()));
    }
    os.notify_file_changed(place->target);
    return installed;
}

}  // namespace zoravin::updater
