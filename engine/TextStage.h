#pragma once
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <memory>

// Text gathered by plain copies into one buffer that only grows: a page of a million lines is
// put together a line at a time, and a QString append per piece costs more than the copy.
class TextStage {
public:
    void append(QStringView text) {
        const std::size_t n = static_cast<std::size_t>(text.size());
        if (used_ + n > capacity_) grow(n);
        if (n) std::memcpy(buffer_.get() + used_, text.utf16(), n * sizeof(char16_t));
        used_ += n;
    }
    QStringView view() const { return QStringView(buffer_.get(), static_cast<qsizetype>(used_)); }
    std::size_t size() const { return used_; }
    void clear() { used_ = 0; }  // keeps the buffer

private:
    void grow(std::size_t n) {
        const std::size_t capacity = std::max<std::size_t>({capacity_ * 2, used_ + n, 4096});
        auto bigger = std::make_unique_for_overwrite<char16_t[]>(capacity);
        if (used_) std::memcpy(bigger.get(), buffer_.get(), used_ * sizeof(char16_t));
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    }
    std::unique_ptr<char16_t[]> buffer_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};
