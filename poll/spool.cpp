#include "poll/spool.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The sent part is cut off once it is this large and more than half the file.
constexpr std::int64_t compactBytes = 1 << 20;

}  // namespace

bool Spool::open(const std::string& path, std::int64_t limit, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    limit_ = limit;
    head_ = end_ = count_ = dropped_ = 0;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        std::ofstream create(path, std::ios::binary);
        if (!create) {
            error = "cannot create the spool file " + path;
            return false;
        }
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the spool file " + path;
        return false;
    }
    end_ = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
    std::ifstream headFile(path + ".head");
    std::int64_t head = 0;
    if (headFile >> head && head >= 0 && head <= end_) head_ = head;
    file.seekg(head_);
    std::string line;
    std::int64_t at = head_;
    while (std::getline(file, line)) {
        if (file.eof()) break;  // a last line without its end was cut by a crash: dropped below
        at += static_cast<std::int64_t>(line.size()) + 1;
        ++count_;
    }
    if (at != end_) {
        // A torn last line: cut it off so the next message starts clean.
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(at), ec);
        end_ = at;
    }
    while (count_ > limit_) {
        std::string skipped;
        std::int64_t next = 0;
        if (!readLineAt(head_, skipped, next)) break;
        head_ = next;
        --count_;
        ++dropped_;
    }
    saveHead();
    return true;
}

bool Spool::push(const SpoolMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string line = message.retain ? "R\t" : "N\t";
    line += message.topic;
    line += '\t';
    for (char c : message.payload) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    line += '\n';
    std::FILE* file = std::fopen(path_.c_str(), "ab");
    if (!file) return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return false;
    end_ += static_cast<std::int64_t>(line.size());
    ++count_;
    if (count_ > limit_) {
        std::string skipped;
        std::int64_t next = 0;
        if (readLineAt(head_, skipped, next)) {
            head_ = next;
            --count_;
            ++dropped_;
            saveHead();
        }
    }
    return true;
}

bool Spool::front(SpoolMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return false;
    std::string line;
    std::int64_t next = 0;
    if (!readLineAt(head_, line, next)) return false;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
        message = SpoolMessage{};
        return false;
    }
    message.retain = line[0] == 'R';
    message.topic = line.substr(tab1 + 1, tab2 - tab1 - 1);
    message.payload = line.substr(tab2 + 1);
    return true;
}

void Spool::pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return;
    std::string line;
    std::int64_t next = 0;
    if (!readLineAt(head_, line, next)) return;
    head_ = next;
    --count_;
    saveHead();
    compactIfLarge();
}

std::int64_t Spool::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

std::int64_t Spool::dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

bool Spool::readLineAt(std::int64_t offset, std::string& line, std::int64_t& next) {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return false;
    file.seekg(offset);
    if (!std::getline(file, line)) return false;
    next = offset + static_cast<std::int64_t>(line.size()) + 1;
    return true;
}

void Spool::saveHead() {
    const std::string temp = path_ + ".head.new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << head_ << '\n';
    }
    std::error_code ec;
    std::filesystem::rename(temp, path_ + ".head", ec);
}

void Spool::compactIfLarge() {
    if (head_ < compactBytes || head_ * 2 < end_) return;
    std::error_code ec;
    if (head_ == end_) {
        std::filesystem::resize_file(path_, 0, ec);
        if (ec) return;
        head_ = end_ = 0;
        saveHead();
        return;
    }
    const std::string temp = path_ + ".new";
    {
        std::ifstream in(path_, std::ios::binary);
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!in || !out) return;
        in.seekg(head_);
        out << in.rdbuf();
        if (!out) return;
    }
    std::filesystem::rename(temp, path_, ec);
    if (ec) return;
    end_ -= head_;
    head_ = 0;
    saveHead();
}
