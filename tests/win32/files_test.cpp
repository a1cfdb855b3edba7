// The program's file writes on the Win32 disk (FlushFileBuffers, a
// write-through MoveFileExW): a replace leaves the new file whole and no
// temporary, over wide paths; a replace the system refuses leaves the old
// file and no temporary and says so; and a writer ended by TerminateProcess
// at random moments of its replaces leaves, every time, the old file or the
// new one whole, never a cut or empty one.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/disk.h"
#include "core/files.h"

namespace fs = std::filesystem;
using core::files::append;
using core::files::read_all;
using core::files::write_atomic;

namespace {

// Large enough that a replace spans many write calls and a kill can land
// in the middle of the data.
constexpr std::size_t VERSION_BYTES = 1 << 20;
std::string version(char fill) { return std::string(VERSION_BYTES, fill); }

class Folder {
public:
    Folder() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path_ = fs::path(base) / (L"kelvaro-files-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()));
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().wstring());
        return out;
    }

private:
    fs::path path_;
};

fs::path self_path() {
    wchar_t buffer[MAX_PATH];
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return buffer;
}

// The child: replaces `path` again and again, alternating two versions, the
// new one first, and sets the event `ready` once that first replace is done,
// so that the parent's kill falls among replaces however slowly the system
// starts a process.
int run_writer(const fs::path& path, const std::wstring& ready) {
    const std::string versions[] = {version('B'), version('A')};
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str());
    if (!event) return 4;
    for (unsigned n = 0;; ++n) {
        if (!write_atomic(path, versions[n % 2])) return 3;
        if (n == 0) SetEvent(event);
    }
}

}  // namespace

TEST(Win32Files, ReplaceOverWidePathsLeavesTheNewFileWholeAndNoTemporary) {
    Folder folder;
    const fs::path dir = folder.path() / L"configurações ção";
    ASSERT_TRUE(core::files::make_folders(dir));
    const fs::path file = dir / L"histórico.json";
    ASSERT_TRUE(write_atomic(file, "old"));
    ASSERT_TRUE(write_atomic(file, "new content"));
    EXPECT_EQ(read_all(file), "new content");
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), file.filename());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // The log: appended, created when missing.
    const fs::path log = dir / L"kelvaro.log";
    ASSERT_TRUE(append(log, "um\r\n"));
    ASSERT_TRUE(append(log, "dois\r\n"));
    EXPECT_EQ(read_all(log), "um\r\ndois\r\n");
}

TEST(Win32Files, ARefusedReplaceKeepsTheOldFileAndLeavesNoTemporary) {
    Folder folder;
    const fs::path file = folder.path() / L"stats.json";
    ASSERT_TRUE(write_atomic(file, "old"));
    // Another program holds the file open without letting it be deleted or
    // renamed over (an editor, a scanner): the system refuses the move.
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(write_atomic(file, "new"));
    CloseHandle(held);
    EXPECT_EQ(read_all(file), "old");
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"stats.json"});
    // Once released, the next replace goes through.
    EXPECT_TRUE(write_atomic(file, "new"));
    EXPECT_EQ(read_all(file), "new");
}

TEST(Win32Files, AWriterKilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    Folder folder;
    const fs::path file = folder.path() / L"settings.json";
    ASSERT_TRUE(write_atomic(file, version('A')));
    const std::wstring ready_name = L"Local\\kelvaro-writer-ready-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
    ASSERT_NE(ready, nullptr);
    const std::wstring command =
        L"\"" + self_path().wstring() + L"\" --writer \"" + file.wstring() + L"\" " + ready_name;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<DWORD> wait_ms(0, 60);
    constexpr int KILLS = 1000;
    int new_version = 0, cut_short = 0;
    for (int kill = 0; kill < KILLS; ++kill) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring line = command;
        ResetEvent(ready);
        // A start may be refused for a moment while the system still tears
        // down the process killed before (Wine's server under load): a few
        // tries, then the reason.
        bool started = false;
        for (int attempt = 0; attempt < 20 && !started; ++attempt) {
            started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
            if (!started) Sleep(100);
        }
        ASSERT_TRUE(started) << "kill " << kill << ": the writer did not start, error " << GetLastError();
        const HANDLE waits[] = {ready, pi.hProcess};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 60000);
        if (woke != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
        ASSERT_EQ(woke, WAIT_OBJECT_0) << "kill " << kill << ": the writer never finished its first replace";
        Sleep(wait_ms(random));
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);

        const auto content = read_all(file);
        ASSERT_TRUE(content) << "kill " << kill << ": the file is gone";
        ASSERT_TRUE(*content == version('A') || *content == version('B'))
            << "kill " << kill << ": a file of " << content->size() << " bytes, neither version";
        new_version += *content == version('B');
        cut_short += folder.names().size() > 1;  // a replace's temporary: the kill fell inside one
        // The next replace clears what the killed one left beside the file.
        ASSERT_TRUE(write_atomic(file, version('A')));
        ASSERT_EQ(folder.names(), std::vector<std::wstring>{L"settings.json"}) << "kill " << kill;
    }
    CloseHandle(ready);
    // The kills fell both between replaces and inside them.
    std::printf("%d kills: %d after a new version was in place, %d inside a replace\n", KILLS, new_version, cut_short);
    EXPECT_GT(new_version, 0);
    EXPECT_GT(cut_short, 0);
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--writer") {
        int count = 0;
        wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
        return run_writer(fs::path(wide[2]), wide[3]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
