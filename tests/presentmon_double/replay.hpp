// The PresentMon double's replay: which rows of a recorded capture it writes,
// and the output file it writes them to.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pm_double {

// "-Process_Name", "--process_name", "/PROCESS_NAME" -> "process_name";
// an argument without an option prefix gives "".
std::string option_name(const std::string& arg);

struct Replay {
    std::string header;
    std::vector<std::string> rows; // without line ends
};

// The header line and the rows whose Application is `process_name` (any
// letter case); every row when `process_name` is empty.
Replay load_replay(const std::string& path, const std::string& process_name);

// Creates (truncating) the output at the first row, as PresentMon does, and
// buffers like its stdio stream: 4 KiB, written out when full or at close.
class Writer {
public:
    Writer(std::string path, std::string header);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void write_row(const std::string& row);
    void close();

private:
    std::string m_path;
    std::string m_header;
    std::FILE* m_file = nullptr;
    std::vector<char> m_buffer;
};

} // namespace pm_double
