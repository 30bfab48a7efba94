// RGBA pixel images, borrowed from compiled-in data or owned.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace webshell {

// Straight (not premultiplied) RGBA pixels, rows top to bottom. Either borrows
// static pixel data compiled into the program or owns a copy.
class Image {
public:
    Image() = default;
    static Image borrowed(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
        Image img;
        img.width_ = width;
        img.height_ = height;
        img.view_ = rgba;
        return img;
    }
    static Image owned(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
        Image img;
        img.width_ = width;
        img.height_ = height;
        img.storage_ = std::move(rgba);
        img.view_ = img.storage_;
        return img;
    }
    Image(const Image& other) { *this = other; }
    Image& operator=(const Image& other) {
        width_ = other.width_;
        height_ = other.height_;
        storage_ = other.storage_;
        view_ = other.storage_.empty() ? other.view_ : std::span<const std::uint8_t>(storage_);
        return *this;
    }
    Image(Image&& other) noexcept { *this = std::move(other); }
    Image& operator=(Image&& other) noexcept {
        width_ = other.width_;
        height_ = other.height_;
        bool own = !other.storage_.empty();
        storage_ = std::move(other.storage_);
        view_ = own ? std::span<const std::uint8_t>(storage_) : other.view_;
        other.view_ = {};
        return *this;
    }

    // A copy that owns its pixels.
    Image to_owned() const { return owned(width_, height_, {view_.begin(), view_.end()}); }

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<const std::uint8_t> rgba() const { return view_; }
    bool empty() const { return view_.empty(); }

private:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<std::uint8_t> storage_;
    std::span<const std::uint8_t> view_;
};

}  // namespace webshell
