/*
 * Runs a child process and collects its two output streams and exit code. run_child makes a pipe
 * per stream, builds a quoted command line, starts the child with the write ends and drops its own
 * copies of them. It then reads both pipes to their end before it waits for the process.
 */
#include "tests/windows/child_process.hpp"

#include <windows.h>

#include <stdexcept>
#include <thread>

namespace korvane::windows_test {

namespace {

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    // Can be called early and again: the handle is nulled, so the destructor then does nothing.
    void close() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

std::string read_all(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

void make_pipe(Handle& read_end, Handle& write_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end.h, &write_end.h, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    // Only the child's end may be inherited, or the read would never see the end of file.
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    // In a\"b one backslash precedes the quote, so three are written and then the quote; in a\b c
    // the backslash stays single.
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: double them there.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

ChildResult run_child(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                      const std::filesystem::path& working_directory) {
    Handle out_read, out_write, err_read, err_write;
    make_pipe(out_read, out_write);
    make_pipe(err_read, err_write);

    std::wstring command_line = quote_argument(program.wstring());
    for (const auto& argument : arguments) command_line += L' ' + quote_argument(argument);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write.h;
    startup.hStdError = err_write.h;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a mutable buffer.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        working_directory.c_str(), &startup, &process)) {
        throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
    }
    Handle thread, child;
    thread.h = process.hThread;
    child.h = process.hProcess;
    // The parent's write ends must close before reading starts: while one stays open, its pipe
    // never reports the end and read_all blocks.
    out_write.close();
    err_write.close();

    // Both pipes drain at once, so a child that fills one never blocks on it.
    ChildResult result;
    std::thread err_reader([&] { result.err = read_all(err_read.h); });
    result.out = read_all(out_read.h);
    err_reader.join();
    // The exit code is final only once the process has ended.
    WaitForSingleObject(child.h, INFINITE);
    GetExitCodeProcess(child.h, &result.exit_code);
    return result;
}

}  // namespace korvane::windows_test
