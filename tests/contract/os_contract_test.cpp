// What every Os implementation must agree on. The same cases run against the simulated OS and
// the real OS this binary was built for (Linux, or Windows under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
// Before windows.h: the loopback server's sockets need winsock2.h first.
#include <winsock2.h>

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "contract/loopback_server.h"
#include "os/crypto.h"
#include "os/os.h"
#include "os/sim/sim_os.h"

namespace zoravin::os {
namespace {

// Puts one set of cases to two Os implementations through a value-parameterised gtest fixture.
// SetUp picks the implementation and a root folder, the cases then act through os_, and TearDown
// removes what a real run left on disk. The HTTP fixture builds on that one, with canned answers
// in the simulation and a loopback server for the real system. The crypto known answers stand
// apart and run once. The binary is also its own helper process: started with the flag below and
// three more arguments, main holds a named mutex instead of running tests.
constexpr const char* HOLD_MUTEX_FLAG = "--hold-mutex";

std::string hex(std::span<const std::uint8_t> bytes) { return crypto::to_hex(bytes); }

// Cuts after the last separator of either kind, so "/contract" gives "contract" and a name without
// a separator comes back unchanged. A path that ends in a separator gives an empty string.
std::string base_name(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Folds ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters lie
// outside A to Z and pass through untouched.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Waits for a condition another process brings about; the bound only keeps a broken run from
// hanging, it is not what is tested.
bool eventually(Os& os, const std::function<bool()>& condition) {
    // 1500 rounds of 20 ms allow about 30 seconds, plus the time the condition itself takes.
    for (int i = 0; i < 1500; ++i) {
        if (condition()) return true;
        os.sleep_ms(20);
    }
    // One last look, since the condition may have come true during the final sleep.
    return condition();
}

enum class Kind { Sim, Real };

// gtest builds a new fixture object for each test, so a simulated case starts with an empty SimOs
// of its own. Real cases share the one real_os() and the machine behind it, which is why their
// folder, mutex and window names are made unique through root_.
class OsContract : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::Sim) {
            sim_ = std::make_unique<SimOs>();
            os_ = sim_.get();
            // A fixed name is enough here, because no other test sees this SimOs.
            root_ = "/contract";
            // The simulated machine gets what a real one has: this process and a random source.
            sim_->add_process(sim_->current_process_id(), base_name(*sim_->current_executable_path()));
            std::vector<std::uint8_t> random(256);
            // The values are i * 7 + 1 modulo 256: 1, 8, 15 and so on, with i = 37 wrapping from
            // 260 to 4. As 7 is odd, all 256 values differ, so two draws from separate stretches
            // of the pool cannot be equal, which the randomness case needs.
            for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(i * 7 + 1);
            sim_->set_random_bytes(random);
        } else {
            os_ = &real_os();
            // Eight random bytes become 16 hex digits in the folder name, which keeps test runs
            // that overlap on one machine out of each other's files.
            std::uint8_t tag[8];
            ASSERT_TRUE(os_->random_bytes(tag));
            root_ = (std::filesystem::temp_directory_path() / ("zoravin-contract-" + hex(tag))).string();
        }
        // A fatal failure in SetUp makes gtest skip the test body, so the cases can take the root
        // folder for granted.
        ASSERT_TRUE(os_->create_directories(root_));
    }

    void TearDown() override {
        if (GetParam() == Kind::Real) {
            // With the error_code overload a folder that cannot be removed is reported here and
            // dropped, instead of throwing and failing a case that has already given its verdict.
            // The simulated files need no cleaning, as they go away with sim_.
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

    bool simulated() const { return GetParam() == Kind::Sim; }
    std::string path(std::string_view leaf) const { return join_path(*os_, root_, leaf); }
    // Reads up to 1 MiB. A failed read turns into a marker text, so a plain comparison fails and
    // shows why, without a separate check of the status.
    std::string read(const std::string& p) { return os_->read_file(p, 1 << 20).value_or("<unreadable>"); }

    // Set only in simulated runs and null in real ones, so a case must check simulated() before it
    // touches this.
    std::unique_ptr<SimOs> sim_;
    // Not owned: it points either into sim_ or at the object behind real_os().
    Os* os_ = nullptr;
    std::string root_;
};

// --- files -----------------------------------------------------------------------------------

TEST_P(OsContract, WrittenFileReadsBackWithItsSize) {
    // The length is given because the text holds a NUL, at which the constructor without a length
    // would stop: 10 bytes of the first line, 9 of the second, the NUL, "binary" and 0xFF make 27.
    // The mix of CRLF and LF would show up any newline translation.
    const std::string data("line one\r\nline two\n\0binary\xff", 27);
    ASSERT_TRUE(os_->write_file(path("a.txt"), data));
    EXPECT_EQ(read(path("a.txt")), data);
    EXPECT_TRUE(os_->file_exists(path("a.txt")));
    EXPECT_FALSE(os_->directory_exists(path("a.txt")));
    // A failed call counts as size 0 here, which cannot match the 27 bytes written.
    EXPECT_EQ(os_->file_size(path("a.txt")).value_or(0), data.size());

    ASSERT_TRUE(os_->write_file(path("a.txt"), "short"));  // rewriting truncates
    EXPECT_EQ(read(path("a.txt")), "short");
}

TEST_P(OsContract, ReadingPastTheCapOrAMissingFileFails) {
    ASSERT_TRUE(os_->write_file(path("ten.bin"), "0123456789"));
    EXPECT_EQ(os_->read_file(path("ten.bin"), 10).value_or(""), "0123456789");  // exactly the cap
    // One byte more than the cap is an error and not a shortened result, so a caller never takes
    // part of a file for the whole.
    EXPECT_FALSE(os_->read_file(path("ten.bin"), 9).ok());
    EXPECT_FALSE(os_->read_file(path("nothing.txt"), 100).ok());
    EXPECT_FALSE(os_->file_exists(path("nothing.txt")));
    EXPECT_FALSE(os_->file_size(path("nothing.txt")).ok());
    EXPECT_FALSE(os_->remove_file(path("nothing.txt")).ok());
    // Writing does not create missing parent folders; create_directories has to come first.
    EXPECT_FALSE(os_->write_file(path("no-such-folder/x.txt"), "x").ok());
}

// The write-aside-then-swap pattern: the new content is complete under a temporary name before it
// takes the place of the old. The source name must be gone afterwards, and the target need not
// have existed.
TEST_P(OsContract, ReplaceMovesOverAnExistingFileOrOntoAFreeName) {
    ASSERT_TRUE(os_->write_file(path("target.json"), "old"));
    ASSERT_TRUE(os_->write_file(path("target.json.tmp"), "new"));
    ASSERT_TRUE(os_->replace_file(path("target.json.tmp"), path("target.json")));
    EXPECT_EQ(read(path("target.json")), "new");
    EXPECT_FALSE(os_->file_exists(path("target.json.tmp")));

    ASSERT_TRUE(os_->write_file(path("fresh.tmp"), "first"));
    ASSERT_TRUE(os_->replace_file(path("fresh.tmp"), path("fresh.json")));
    EXPECT_EQ(read(path("fresh.json")), "first");
    // A missing source must fail without harming the target, which the read below confirms.
    EXPECT_FALSE(os_->replace_file(path("gone.tmp"), path("fresh.json")).ok());
    EXPECT_EQ(read(path("fresh.json")), "first");
}

// The counterpart of replace_file: rename_file treats a taken name as an error. Whoever wants the
// name has to remove the old file first, as the second half does.
TEST_P(OsContract, RenameRefusesAnExistingTargetAndKeepsBothFiles) {
    ASSERT_TRUE(os_->write_file(path("app"), "current"));
    ASSERT_TRUE(os_->write_file(path("app.old"), "older"));
    EXPECT_FALSE(os_->rename_file(path("app"), path("app.old")).ok());
    EXPECT_EQ(read(path("app")), "current");
    EXPECT_EQ(read(path("app.old")), "older");

    ASSERT_TRUE(os_->remove_file(path("app.old")));
    ASSERT_TRUE(os_->rename_file(path("app"), path("app.old")));
    EXPECT_FALSE(os_->file_exists(path("app")));
    EXPECT_EQ(read(path("app.old")), "current");
}

// Pieces land in call order with nothing between them, so 6 and 5 bytes read back as the 11 of
// "hello world". Each step has a status of its own, and the flush comes before close because it
// acts on the open writer.
TEST_P(OsContract, WriterStreamsPiecesToDisk) {
    auto writer = os_->create_file_writer(path("download.new"));
    ASSERT_TRUE(writer.ok()) << writer.error();
    ASSERT_TRUE((*writer)->write(crypto::bytes_of("hello ")));
    ASSERT_TRUE((*writer)->write(crypto::bytes_of("world")));
    ASSERT_TRUE((*writer)->flush_to_disk());
    ASSERT_TRUE((*writer)->close());
    EXPECT_EQ(read(path("download.new")), "hello world");
}

TEST_P(OsContract, FoldersAreCreatedWholeAndListed) {
    // The inner join yields a relative b and c under a, so three levels are missing at the first
    // call and all have to be made in one go.
    const std::string deep = join_path(*os_, path("a"), join_path(*os_, "b", "c"));
    ASSERT_TRUE(os_->create_directories(deep));
    ASSERT_TRUE(os_->create_directories(deep));  // already there
    EXPECT_TRUE(os_->directory_exists(deep));
    EXPECT_FALSE(os_->file_exists(deep));
    ASSERT_TRUE(os_->write_file(path("file.txt"), "x"));

    auto listed = os_->list_directory(root_);
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::vector<std::pair<std::string, bool>> names;
    for (const auto& e : *listed) names.emplace_back(e.name, e.is_directory);
    // The contract promises no order for a listing, so it is sorted before the comparison.
    std::sort(names.begin(), names.end());
    // Only direct children count: "a" is listed, while the folders inside it are not.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{{"a", true}, {"file.txt", false}}));
    EXPECT_FALSE(os_->list_directory(path("missing")).ok());
}

// A path with a NUL would name a shorter one, and ill-formed UTF-8 would be read differently by
// each platform: every platform refuses both, with the same error, before touching anything.
TEST_P(OsContract, PathsThatAreNotUtf8TextWithoutNulAreRefused) {
    ASSERT_TRUE(os_->write_file(path("kept"), "kept"));
    // Each case pairs a leaf with the end of the expected message. Lengths are explicit where a
    // NUL sits inside: "kept\0.tmp" is 4 + 1 + 4 = 9 bytes and, cut at the NUL, would name the
    // file made above. In messages a NUL shows as \0 and ill-formed bytes as U+FFFD. ED A0 80
    // gives three of them, because A0 may not follow ED and each byte then stands alone; E0 B8 is
    // a valid start that breaks off, so it gives one.
    const struct {
        std::string leaf;
        std::string error;
    } cases[] = {
        {std::string("kept\0.tmp", 9), "kept\\0.tmp\": it holds a NUL character"},
        {std::string("new\0", 4), "new\\0\": it holds a NUL character"},
        {"caf\xE9", "caf\uFFFD\": it is not valid UTF-8"},
        {"\xED\xA0\x80"
         "x",
         "\uFFFD\uFFFD\uFFFDx\": it is not valid UTF-8"},  // a surrogate
        {"cut\xE0\xB8", "cut\uFFFD\": it is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const std::string bad = path(c.leaf);
        // path("") supplies the part that all the bad paths share, so the message has to quote the
        // full path and not just the leaf.
        const std::string error = "refused path \"" + path("") + c.error;
        SCOPED_TRACE(error);
        EXPECT_EQ(os_->write_file(bad, "x").error(), error);
        EXPECT_EQ(os_->read_file(bad, 100).error(), error);
        EXPECT_EQ(os_->create_file_writer(bad).error(), error);
        // The source is valid and exists, so the bad target is the only ground for refusal. If the
        // call went through, "kept" would be gone and the checks after the loop would notice.
        EXPECT_EQ(os_->replace_file(path("kept"), bad).error(), error);
        EXPECT_EQ(os_->rename_file(bad, path("other")).error(), error);
        EXPECT_EQ(os_->remove_file(bad).error(), error);
        EXPECT_EQ(os_->create_directories(bad).error(), error);
        EXPECT_EQ(os_->list_directory(bad).error(), error);
        EXPECT_EQ(os_->file_size(bad).error(), error);
        EXPECT_FALSE(os_->file_exists(bad));
        EXPECT_FALSE(os_->directory_exists(bad));
        EXPECT_EQ(os_->spawn_detached(bad, {}).error(), error);
        // The program does not exist either, so getting the path error shows that the arguments
        // are checked before a start is attempted.
        EXPECT_EQ(os_->spawn_detached(path("no-such-program"), {"fine", bad}).error(), error);
        // This call gives nothing back to compare; the simulation's record of notified files is
        // checked after the loop instead.
        os_->notify_file_changed(bad);
    }
    if (simulated()) {
        EXPECT_TRUE(sim_->notified_files().empty());
    }
    // Nothing was written, moved or removed under a shorter name.
    auto listed = os_->list_directory(root_);
    ASSERT_TRUE(listed.ok()) << listed.error();
    // Exactly one entry: "kept" is still there, and no "new" or "cut" has appeared beside it.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "kept");
    EXPECT_EQ(read(path("kept")), "kept");
}

// A file that only blocks its reader: a FIFO without a writer, or on Windows a named pipe whose
// server never writes. Its `release` lets a reader that waits on it go on.
struct SpecialFile {
    // Empty when the special file could not be created, which the test checks before it goes on.
    std::string path;
    // Meant to run once, as the Windows version closes its pipe handle here.
    std::function<void()> release;
};

#if defined(_WIN32)
// The pipe lives outside the file system, so its name borrows the unique last part of the root
// folder. It is outbound, meaning that the server writes and the client reads: a client that opens
// it and reads gets nothing until release writes a byte and closes the handle.
SpecialFile make_special_file(const std::string& root) {
    const std::string path = "\\\\.\\pipe\\" + base_name(root);
    // Widening char by char is right for ASCII only, which holds because the name ends in the
    // fixture's fixed prefix and hex digits.
    const std::wstring name(path.begin(), path.end());  // ASCII
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 4, 0, 0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return {};
    return {path, [pipe] {
                DWORD written = 0;
                WriteFile(pipe, "x", 1, &written, nullptr);
                CloseHandle(pipe);
            }};
}
#else
// The FIFO sits inside the root folder, so TearDown removes it with the rest. Opening a FIFO for
// reading normally blocks until a writer appears, which is the trap the implementation must avoid.
SpecialFile make_special_file(const std::string& root) {
    const std::string path = root + "/appmanifest_376210.acf";
    if (mkfifo(path.c_str(), 0600) != 0) return {};
    return {path, [path] {
                // A writer lets a blocked open go on; it then reads the end at once.
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }};
}
#endif

// A folder where a file is expected, or a special file planted there (in Steam's library list,
// say), is refused at once with the same error everywhere, and never leaves the reader waiting.
TEST_P(OsContract, ReadingAFolderOrASpecialFileIsRefusedWithoutWaiting) {
    const std::string folder = path("manifest.acf");
    ASSERT_TRUE(os_->create_directories(folder));
    // The expected text comes from the shared helper, so both implementations are held to the same
    // wording.
    EXPECT_EQ(os_->read_file(folder, 1 << 20).error(), not_regular_file_error(folder).message);

    if (simulated()) GTEST_SKIP() << "the simulated OS has no special files";
    const SpecialFile special = make_special_file(root_);
    ASSERT_FALSE(special.path.empty());
    // The read runs on its own thread so that the test can stop waiting for it. The lambda uses
    // `special` by reference, which works because the future is declared later and therefore
    // destroyed first.
    auto reading = std::async(std::launch::async, [&] { return os_->read_file(special.path, 1 << 20); });
    // The bound only keeps a broken implementation from hanging the suite.
    const bool answered = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Must come before the assertion: a failed ASSERT returns, and the destructor of a future from
    // std::async waits for its thread, so a reader that is still blocked would hang the test
    // there.
    if (!answered) special.release();
    ASSERT_TRUE(answered) << "reading " << special.path << " waited for a writer";
    const auto answer = reading.get();
    // An unexpected success is turned into the text "read", so it fails as an ordinary mismatch.
    EXPECT_EQ(answer.ok() ? std::string("read") : answer.error(), not_regular_file_error(special.path).message);
    special.release();
}

// --- processes -------------------------------------------------------------------------------

TEST_P(OsContract, NamedMutexIsSeenAsExistingUntilEveryHandleCloses) {
    const std::string name = "Local\\ZoravinContract_" + base_name(root_);
    auto first = os_->create_named_mutex(name);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_FALSE(first->already_existed);
    EXPECT_NE(first->handle, 0u);

    auto second = os_->create_named_mutex(name);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second->already_existed);
    os_->close_mutex(second->handle);
    // Both handles have to go: with either one left open, the creation below would again report
    // that the name exists.
    os_->close_mutex(first->handle);

    auto again = os_->create_named_mutex(name);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->already_existed);
    os_->close_mutex(again->handle);
}

TEST_P(OsContract, NamedMutexHeldByAnotherProcessAlreadyExists) {
    if (simulated()) GTEST_SKIP() << "the simulated OS has one process";
    const std::string name = "Local\\ZoravinContract_" + base_name(root_);
    // The two processes talk through files: the child creates `ready` once it has tried for the
    // mutex, and the test creates `release` to send it away.
    const std::string ready = path("ready"), release = path("release");
    auto exe = os_->current_executable_path();
    ASSERT_TRUE(exe.ok()) << exe.error();
    // The child is this same test binary. The flag and three values, together with the program
    // name, give the argc of 5 that main looks for.
    ASSERT_TRUE(os_->spawn_detached(*exe, {HOLD_MUTEX_FLAG, name, ready, release}));
    ASSERT_TRUE(eventually(*os_, [&] { return os_->file_exists(ready); }));
    // "busy" here would mean that the child did not create the mutex itself, and the rest would
    // prove nothing.
    ASSERT_EQ(read(ready), "held");

    auto mine = os_->create_named_mutex(name);
    ASSERT_TRUE(mine.ok()) << mine.error();
    EXPECT_TRUE(mine->already_existed);
    // Closed before the polling below, as this handle would keep the name alive after the child
    // has ended.
    os_->close_mutex(mine->handle);

    // Once the holder lets go and ends, the name is free again.
    ASSERT_TRUE(os_->write_file(release, ""));
    EXPECT_TRUE(eventually(*os_, [&] {
        auto m = os_->create_named_mutex(name);
        if (!m.ok()) return false;
        // Each attempt closes its handle right away. Otherwise one try would keep the name in
        // existence and the next would see its own leftover.
        os_->close_mutex(m->handle);
        return !m->already_existed;
    }));
}

TEST_P(OsContract, ProcessListHoldsThisProcessUnderItsExecutableName) {
    auto exe = os_->current_executable_path();
    ASSERT_TRUE(exe.ok()) << exe.error();
    auto list = os_->process_list();
    ASSERT_TRUE(list.ok()) << list.error();
    const ProcessId me = os_->current_process_id();
    auto it = std::find_if(list->begin(), list->end(), [&](const ProcessEntry& e) { return e.pid == me; });
    ASSERT_NE(it, list->end());
    // Compared without regard to ASCII case, since the two calls may spell the same executable
    // name differently. In the simulation the entry is the one SetUp added.
    EXPECT_EQ(lower(it->exe_name), lower(base_name(*exe)));
}

// The failure has to reach the caller from the call itself, although the started program would run
// detached.
TEST_P(OsContract, SpawningAMissingProgramFails) {
    if (simulated()) GTEST_SKIP() << "the simulated OS starts nothing";
    EXPECT_FALSE(os_->spawn_detached(path("no-such-program.exe"), {}).ok());
}

// Asks for an 8 MiB stack (8 << 20 = 8,388,608 bytes). A plain int is enough for the result
// because the join orders the thread's write before the read below.
TEST_P(OsContract, ThreadRunsWithTheRequestedStackAndIsJoined) {
    int ran = 0;
    ASSERT_TRUE(os_->run_thread_and_join([&] { ran = 1; }, 8u << 20));
    EXPECT_EQ(ran, 1);
}

// --- windows and the clipboard -----------------------------------------------------------------

TEST_P(OsContract, UnknownWindowsAreNoneAndTheirOperationsFail) {
    EXPECT_TRUE(os_->windows_titled("ZORAVIN contract window that never exists " + root_).empty());
    EXPECT_FALSE(os_->is_window(0));
    EXPECT_EQ(os_->window_process(0), 0u);
    EXPECT_FALSE(os_->show_window(0, ShowCommand::Show).ok());
    EXPECT_FALSE(os_->window_style(0).ok());
    EXPECT_FALSE(os_->post_close(0).ok());
}

TEST_P(OsContract, ClipboardTextRoundTripsOnlyWhileOpen) {
#ifndef _WIN32
    // A real clipboard outside Windows needs an X display, which a headless machine lacks; the
    // simulated case runs regardless.
    if (!simulated() && !os_->env("DISPLAY")) GTEST_SKIP() << "no X display";
#endif
    const std::string text = "สวัสดี ZORAVIN \U0001F996";
    // A write without a prior open_clipboard has to be turned down.
    EXPECT_NE(os_->write_clipboard_text(text), ClipboardWrite::Ok);  // not open

    ASSERT_TRUE(os_->open_clipboard(0));
    EXPECT_EQ(os_->write_clipboard_text(text), ClipboardWrite::Ok);
    EXPECT_TRUE(os_->clipboard_has_text());
    // Read while the clipboard is still open, then closed before the first ASSERT that follows, so
    // a failed read does not leave the clipboard locked for other programs.
    auto read = os_->clipboard_text();
    os_->close_clipboard();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, text);
    EXPECT_FALSE(os_->clipboard_text().has_value());  // closed again
}

// --- randomness and environment ----------------------------------------------------------------

TEST_P(OsContract, RandomBytesFillTheBufferAndDiffer) {
    std::uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(os_->random_bytes(a));
    ASSERT_TRUE(os_->random_bytes(b));
    EXPECT_NE(hex(a), hex(b));
    EXPECT_NE(hex(a), std::string(64, '0'));
}

TEST_P(OsContract, MissingEnvironmentVariableIsNone) {
    EXPECT_FALSE(os_->env("ZORAVIN_CONTRACT_NEVER_SET_" + base_name(root_)).has_value());
}

// --- HTTP ------------------------------------------------------------------------------------

struct HttpCase {
    const char* route;
    int status;
    // Empty when the answer states no length, as a chunked one does; that differs from a stated
    // length of 0.
    std::optional<std::uint64_t> length;
    const char* body;
};

const HttpCase HTTP_CASES[] = {
    {"/sized", 200, 11, "hello world"},
    {"/chunked", 200, std::nullopt, "hello chunked world"},
    {"/missing", 404, 9, "not found"},
    {"/redirect", 302, 0, ""},  // the redirect is the caller's to follow
};

// Adds a source of answers to the base fixture. The tests take their addresses from url(), so one
// case body fits both kinds of run.
class OsContractHttp : public OsContract {
protected:
    void SetUp() override {
        // The base goes first, because the branch below needs its sim_.
        OsContract::SetUp();
        if (simulated()) {
            for (const auto& c : HTTP_CASES)
                sim_->set_http(url(c.route),
                               {c.status, c.length, c.body, "", std::nullopt, c.status == 302 ? "/sized" : ""});
            sim_->set_http(url("/stall"), {200, std::nullopt, "", "timed out", HttpStage::Sent});
        } else {
            server_ = std::make_unique<contract::LoopbackServer>();
            ASSERT_NE(server_->port(), 0);
        }
    }
    void TearDown() override {
        // The server stops before the base cleans up; in a simulated run the pointer is already
        // null and this does nothing.
        server_.reset();
        OsContract::TearDown();
    }
    // Without a server the address is only a key into the simulation's table, so answers have to
    // be registered and requested through this same function.
    std::string url(const std::string& route) const {
        return server_ ? server_->url(route) : "http://127.0.0.1:8123" + route;
    }
    // Timeouts are in milliseconds and short, so that a failure on loopback ends within seconds.
    // Cases that wait for a silent server lower receive_ms further.
    static HttpRequest request(std::string u) {
        HttpRequest r;
        r.url = std::move(u);
        r.timeouts = {2000, 2000, 2000, 5000};
        return r;
    }

    std::unique_ptr<contract::LoopbackServer> server_;
};

TEST_P(OsContractHttp, AnswersStreamTheHeadOnceThenTheBody) {
    for (const auto& c : HTTP_CASES) {
        SCOPED_TRACE(c.route);
        std::vector<HttpResponseHead> heads;
        std::string body;
        // The handlers are given in the order head, body, stage, and returning true from the first
        // two lets the transfer go on.
        HttpHandlers handlers{[&](const HttpResponseHead& h) {
                                  heads.push_back(h);
                                  return true;
                              },
                              [&](std::span<const std::uint8_t> b) {
                                  body.append(b.begin(), b.end());
                                  return true;
                              }};
        auto result = os_->http_get(request(url(c.route)), handlers);
        // A 404 or a 302 is still a successful call: the result fails when no answer came, not
        // because of the status.
        ASSERT_TRUE(result.ok()) << result.error();
        // Fatal, since the checks below index heads[0].
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0].status, c.status);
        EXPECT_EQ(heads[0].content_length, c.length);
        EXPECT_EQ(result->head.status, c.status);
        EXPECT_FALSE(result->aborted);
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(heads[0].location, c.status == 302 ? "/sized" : "");
    }
}

// Callers tell a request that never went out from one that got no answer.
TEST_P(OsContractHttp, ReportsHowFarTheRequestGot) {
    // Runs one request and returns the stages it reported. The result is dropped on purpose, as
    // two of the three requests are bound to fail; the empty head and body handlers must be
    // accepted.
    auto stages_of = [&](const std::string& target, int receive_ms) {
        std::vector<HttpStage> stages;
        HttpRequest r = request(target);
        r.timeouts.receive_ms = receive_ms;
        HttpHandlers handlers{nullptr, nullptr, [&](HttpStage s) { stages.push_back(s); }};
        (void)os_->http_get(r, handlers);
        return stages;
    };
    // The stages reported before anything is sent. The refused port below also reports Connected,
    // so that stage is no proof that the server was reached.
    const std::vector made{HttpStage::Opened, HttpStage::Connected, HttpStage::Requested};
    auto and_then = [&](std::vector<HttpStage> later) {
        std::vector<HttpStage> all = made;
        all.insert(all.end(), later.begin(), later.end());
        return all;
    };
    EXPECT_EQ(stages_of(url("/sized"), 5000), and_then({HttpStage::Sent, HttpStage::Answered}));
    // The request goes out and no answer comes, so the list ends at Sent after about 300 ms.
    EXPECT_EQ(stages_of(url("/stall"), 300), and_then({HttpStage::Sent}));
    std::string closed = "http://127.0.0.1:8123/nobody";
    if (!simulated()) {
        // The server closes at the end of this block while its address lives on in `closed`, which
        // leaves a port with nobody listening.
        contract::LoopbackServer gone;
        closed = gone.url("/nobody");
    }
    EXPECT_EQ(stages_of(closed, 5000), made) << "a refused connection fails in the sending";
}

// Refusing is not an error: the call succeeds, marks the result as aborted and never hands over
// the body.
TEST_P(OsContractHttp, HandlerThatRefusesStopsTheTransfer) {
    bool data_seen = false;
    HttpHandlers handlers{[](const HttpResponseHead&) { return false; },
                          [&](std::span<const std::uint8_t>) {
                              data_seen = true;
                              return true;
                          }};
    auto result = os_->http_get(request(url("/sized")), handlers);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->aborted);
    EXPECT_FALSE(data_seen);
}

// Unlike a refusal by the handler, silence makes the call itself fail, and no head is delivered.
TEST_P(OsContractHttp, SilentServerTimesOut) {
    HttpRequest r = request(url("/stall"));
    r.timeouts.receive_ms = 300;
    bool head_seen = false;
    HttpHandlers handlers{[&](const HttpResponseHead&) {
                              head_seen = true;
                              return true;
                          },
                          [](std::span<const std::uint8_t>) { return true; }};
    auto result = os_->http_get(r, handlers);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(head_seen);
}

TEST_P(OsContractHttp, UnreachableServerFails) {
    std::string closed;
    if (simulated()) {
        closed = "http://127.0.0.1:8123/nobody";
    } else {
        // A port that was just free.
        contract::LoopbackServer gone;
        closed = gone.url("/nobody");
    }
    // An empty set of handlers has to be accepted as well.
    auto result = os_->http_get(request(closed), {});
    EXPECT_FALSE(result.ok());
}

// A header that could end the header block or start another is refused before anything goes
// out, alike on every platform.
TEST_P(OsContractHttp, InvalidHeadersAreRefusedBeforeSending) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "x"},
        {"X-Name:", "x"},
        {"X-Name", "a\rb"},
        {"X-Name", "a\nInjected: 1"},
        {"X-Name", std::string("a\0b", 3)},
        {"X\r\nInjected", "x"},
        {std::string("X\0Y", 3), "x"},
    };
    for (const auto& [name, value] : cases) {
        // PrintToString escapes control characters, so the trace stays readable for names and
        // values that hold CR, LF or NUL.
        SCOPED_TRACE(testing::PrintToString(name) + " " + testing::PrintToString(value));
        HttpRequest r = request(url("/sized"));
        // The bad header comes second, after a good one, so all of them have to be checked before
        // the first is used.
        r.headers = {{"Accept", "*/*"}, {name, value}};
        std::vector<HttpStage> stages;
        bool head_seen = false;
        HttpHandlers handlers{[&](const HttpResponseHead&) {
                                  head_seen = true;
                                  return true;
                              },
                              nullptr, [&](HttpStage s) { stages.push_back(s); }};
        auto result = os_->http_get(r, handlers);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "bad request header '" + name + "'");
        // Not even Opened is reported, so the check comes ahead of any work on the connection.
        EXPECT_TRUE(stages.empty());
        EXPECT_FALSE(head_seen);
    }
    HttpRequest fine = request(url("/sized"));
    // A colon is refused in a name, where it would end the name, but is ordinary text in a value.
    fine.headers = {{"X-Name", "a value: with a colon"}};
    EXPECT_TRUE(os_->http_get(fine, {}).ok());
}

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) { return info.param == Kind::Sim ? "sim" : "real"; }

// Each fixture needs its own line, since a suite without one runs no cases. The cases of
// OsContract are not repeated under OsContractHttp, and kind_name puts "sim" or "real" at the end
// of the test names.
INSTANTIATE_TEST_SUITE_P(Os, OsContract, ::testing::Values(Kind::Sim, Kind::Real), kind_name);
INSTANTIATE_TEST_SUITE_P(Os, OsContractHttp, ::testing::Values(Kind::Sim, Kind::Real), kind_name);

// --- crypto known answers ----------------------------------------------------------------------

std::string repeat(std::uint8_t byte, std::size_t n) { return std::string(n, static_cast<char>(byte)); }

// The 56-byte input matters for padding: with the marker byte and the 8-byte length it needs 65
// bytes, one more than a block, so a second block is required.
TEST(CryptoKnownAnswers, Sha256) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [input, digest] : cases) {
        EXPECT_EQ(crypto::to_hex(crypto::sha256(crypto::bytes_of(input))), digest) << input;
        // Fed in uneven pieces, the stream gives the same digest.
        crypto::Sha256Stream stream;
        // Steps of 7 cut the 56 bytes into eight updates, while "abc" takes one. For the empty
        // input the loop does not run, so finish has to work without any update.
        for (std::size_t at = 0; at < input.size(); at += 7)
            stream.update(crypto::bytes_of(std::string_view(input).substr(at, 7)));
        EXPECT_EQ(crypto::to_hex(stream.finish()), digest) << input;
    }
}

TEST(CryptoKnownAnswers, HmacSha256OfRfc4231) {
    std::string key4;
    // Builds the 25-byte key 01, 02 up to 19 in hex.
    for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<char>(i));
    const struct {
        std::string key, data;
        const char* mac;
    } cases[] = {
        {repeat(0x0b, 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {repeat(0xaa, 20), repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key4, repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {repeat(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {repeat(0xaa, 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},  // empty key
    };
    for (const auto& c : cases)
        EXPECT_EQ(crypto::to_hex(crypto::hmac_sha256(crypto::bytes_of(c.key), crypto::bytes_of(c.data))), c.mac)
            << c.data;
}

// Checks the answers, not the timing. A difference in the last byte counts, and so does one in
// length alone: "abc" is not equal to "abcd" although it is a prefix of it.
TEST(CryptoKnownAnswers, ConstantTimeEqualComparesWholeInputs) {
    EXPECT_TRUE(crypto::constant_time_equal(crypto::bytes_of("abc"), crypto::bytes_of("abc")));
    EXPECT_FALSE(crypto::constant_time_equal(crypto::bytes_of("abc"), crypto::bytes_of("abd")));
    EXPECT_FALSE(crypto::constant_time_equal(crypto::bytes_of("abc"), crypto::bytes_of("abcd")));
    EXPECT_TRUE(crypto::constant_time_equal(crypto::bytes_of(""), crypto::bytes_of("")));
}

// The second process of the mutex case: holds the mutex until told to let go.
int hold_mutex(const std::string& name, const std::string& ready, const std::string& release) {
    Os& os = real_os();
    auto mutex = os.create_named_mutex(name);
    const bool held = mutex.ok() && !mutex->already_existed;
    // Written whole under another name first, so the test never reads half a marker.
    if (!os.write_file(ready + ".tmp", held ? "held" : "busy") || !os.replace_file(ready + ".tmp", ready)) return 2;
    // The result is ignored on purpose: if the test dies without writing the release file, the
    // wait runs out after about 30 seconds and the process ends anyway.
    eventually(os, [&] { return os.file_exists(release); });
    if (mutex.ok()) os.close_mutex(mutex->handle);
    return held ? 0 : 1;
}

}  // namespace
}  // namespace zoravin::os

int main(int argc, char** argv) {
    // Checked before gtest starts, so the child does not run the suite and spawn children of its
    // own. The test on argc comes first and guarantees that argv[1] to argv[4] exist.
    if (argc == 5 && std::string(argv[1]) == zoravin::os::HOLD_MUTEX_FLAG)
        return zoravin::os::hold_mutex(argv[2], argv[3], argv[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
