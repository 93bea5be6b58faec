// One run of a patch.
#include "package/PatchRun.h"

#include <memory>

#include "package/PatchPackage.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

PatchRun::PatchRun(const std::string& targetDirectory, const std::vector<std::string>& outFiles) {
    for (std::size_t i = 0; i < outFiles.size(); ++i) {
        if (outFiles[i].empty()) continue;
        items_.push_back({static_cast<int>(i), outFiles[i], targetDirectory + outFiles[i]});
    }
}

std::uint64_t PatchRun::PayloadBytes() const {
    std::uint64_t total = 0;
    for (const PatchItem& item : items_) total += PayloadSize(item.number);
    return total;
}

std::optional<PatchFailure> PatchRun::Write(const TCustomMemoryStream::WriteProgress& progress) const {
    std::unique_ptr<TResourceStream> stream;
    for (const PatchItem& item : items_) {
        try {
            stream = OpenPayload(item.number);  // the previous payload goes once this one is open
            stream->SaveToFile(item.path, progress);
        } catch (...) {
            return PatchFailure{item.number, item.path, CurrentError().Message()};
        }
    }
    return std::nullopt;
}

PatchFailure FailureBeforeItems(const std::string& cause) { return PatchFailure{-1, {}, cause}; }

std::string PatchFailure::Describe() const {
    if (item < 0) return "patch run failed: " + cause;
    return "patch run failed at item " + IntToStr(item) + " (" + path + "): " + cause;
}
