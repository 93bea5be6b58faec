// Streams and the string list of the runtime.
#include "rtl/Classes.h"

#include <algorithm>
#include <cstring>

#include "rtl/Exceptions.h"

std::size_t TCustomMemoryStream::Read(void* buffer, std::size_t count) {
    // position_ never exceeds size_ (SetPosition clamps, and Read advances by at most what is
    // left), so this cannot wrap: size 10, position 7, count 5 copies 3 and leaves the position at
    // 10.
    std::size_t available = size_ - position_;
    std::size_t n = std::min(count, available);
    // Returning before memcpy means it is never handed the null memory_ of a stream that has no
    // bytes.
    if (n == 0) return 0;
    std::memcpy(buffer, memory_ + position_, n);
    position_ += n;
    return n;
}

std::string ReadRest(TStream& stream) {
    std::string bytes(stream.Size() - stream.Position(), '\0');
    std::size_t got = bytes.empty() ? 0 : stream.Read(bytes.data(), bytes.size());
    // Shrinks to what Read delivered, so a short read leaves no trailing NUL bytes.
    bytes.resize(got);
    return bytes;
}

void TCustomMemoryStream::SetPosition(std::size_t position) { position_ = std::min(position, size_); }

void TCustomMemoryStream::SetPointer(const unsigned char* memory, std::size_t size) {
    memory_ = memory;
    size_ = size;
    position_ = 0;
}

TBytesStream::TBytesStream(std::string bytes) : bytes_(std::move(bytes)) {
    SetPointer(reinterpret_cast<const unsigned char*>(bytes_.data()), bytes_.size());
}

const std::string& TStringList::Strings(int index) const {
    // Checked while still an int, since a negative index cast to size_t would wrap; Fatal never
    // returns.
    if (index < 0 || index >= Count()) Fatal(ERangeError());
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) Fatal(ERangeError());
    items_.erase(items_.begin() + index);
}

void TStringList::AddStrings(const TStringList& other) {
    // A list appended to itself is copied first, because std::vector::insert may not take a range
    // of the same vector: a, b becomes a, b, a, b.
    if (&other == this) {
        std::vector<std::string> copy = items_;
        items_.insert(items_.end(), copy.begin(), copy.end());
        return;
    }
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
}

void TStringList::LoadFromStream(TStream& stream) { SetText(ReadRest(stream)); }

