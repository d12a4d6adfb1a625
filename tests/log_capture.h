// The runtime's log sent to a file of the test's own, read back line by line
// without the time stamps.
#pragma once

#include "log.h"
#include "text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorl::test {

class LogCapture {
public:
    // Opens the log at a file named after `tag`, the process and the running test.
    void open(const std::string& tag) {
        m_path = (std::filesystem::temp_directory_path() /
                  (tag + "_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log"))
                     .string();
        m_seen = 0;
        rt::String path(rt::Str(m_path.c_str()));
        rt::open_log(&path);
    }
    void close() {
        rt::open_log(nullptr);
        std::filesystem::remove(m_path);
    }
    // The lines written since the last call.
    std::vector<std::string> new_lines() {
        std::ifstream in(m_path, std::ios::binary);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t close = line.find("] ");
            all.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
        std::vector<std::string> out(all.begin() + static_cast<long>(std::min(m_seen, all.size())), all.end());
        m_seen = all.size();
        return out;
    }

private:
    std::string m_path;
    size_t m_seen = 0;
};

}  // namespace quorl::test
