// The entries of a library's record dataset a window at a time: the check
// of what a read of all its records would find, and the visit of its
// entries without holding them all.
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "glh/repository_library.h"
#include "glh/repository_reads.h"
#include "glh/storage_errors.h"
#include "hdf/hdf_access.h"

namespace glh {

namespace {

using namespace reads;

// Where the walk of the entries stands as a window of records begins: the
// head of its next entry, that entry's slot, and whether an entry whose
// head lies in the window is of a kind wanted.
struct WindowStart {
    std::uint64_t head = 0;
    std::uint64_t slot = 0;
    bool wanted = false;
};

// The first pass over a record dataset's integers, a window at a time: the
// slots counted and the entries walked as glh_read_records cuts them
// (entry_walk::visit_entries), without keeping any record. The walk does
// not know the number of slots until the last window, so it goes on past
// it; an entry that runs past the last record fails the read only when its
// slot is one of them.
class Survey {
public:
    Survey(hsize_t count, std::int64_t records_in_use, const EntryKindFilter& wanted)
        : count_(count), in_use_(records_in_use), wanted_(wanted) {
        windows_.reserve(static_cast<std::size_t>((count + kWindowRecords - 1) / kWindowRecords));
    }

    // Takes in the next window: records first to first + window_count - 1,
    // whose 14 integers fields_at(i) gives for i from 0.
    template <class FieldsAt>
    void add_window(hsize_t first, hsize_t window_count, FieldsAt fields_at) {
        slots_ += entry_walk::slot_count(fields_at, static_cast<std::size_t>(window_count));
        WindowStart start{head_, slot_, false};
        while (walking_ && head_ < first + window_count) {
            if (static_cast<std::int64_t>(head_) >= in_use_) {
                walking_ = false;
                break;
            }
            const std::int32_t* fields = fields_at(static_cast<std::size_t>(head_ - first));
            const std::int64_t span = fields[kFieldSpan];
            if (static_cast<std::int64_t>(head_) + span > static_cast<std::int64_t>(count_)) {
                failed_slot_ = slot_;
                failed_at_ = head_;
                walking_ = false;
                break;
            }
            const std::int32_t kind = span > kMaxSpan ? 0 : fields[kFieldKind];
            if (!wanted_ || wanted_(kind)) start.wanted = true;
            head_ += static_cast<std::uint64_t>(span > 1 ? span : 1);
            ++slot_;
        }
        windows_.push_back(start);
    }

    // Once every window is in: the reason glh_read_records would fail, if
    // it would.
    std::optional<Error> failure() const {
        if (!failed_slot_ || *failed_slot_ >= slots_) return std::nullopt;
        return Error{Status::damaged, "the entry at record " + std::to_string(failed_at_) + " runs past the last of " +
                                          records_text(count_)};
    }

    hsize_t count() const { return count_; }
    std::uint64_t slots() const { return slots_; }
    // The slots the walk fills.
    std::uint64_t entries() const { return std::min(slot_, slots_); }
    const std::vector<WindowStart>& windows() const { return windows_; }

private:
    hsize_t count_;
    std::int64_t in_use_;
    const EntryKindFilter& wanted_;
    std::uint64_t slots_ = 0;
    std::uint64_t head_ = 0;
    std::uint64_t slot_ = 0;
    bool walking_ = true;
    std::optional<std::uint64_t> failed_slot_;
    std::uint64_t failed_at_ = 0;
    std::vector<WindowStart> windows_;
};

// The reads of one visit of a library's records. A dataset of one window
// is read once, with its texts, for both passes; a larger one has its
// integers read window by window for the survey, then with their texts
// only the windows that hold entries wanted.
class RecordPasses {
public:
    RecordPasses(glh_library& library, const std::string& context, const EntryKindFilter& wanted)
        : library_(library), context_(context), wanted_(wanted) {}

    // The first pass.
    Result<const Survey*> survey() {
        auto space = record_space(library_, context_);
        if (!space) return {space.error(), nullptr};
        space_ = std::move(space->first);
        const hsize_t count = space->second;
        survey_.emplace(count, library_.records_in_use, wanted_);
        if (count <= kWindowRecords) {
            auto records = reader_.read(library_.records.get(), H5S_ALL, count);
            if (!records) return {in_context(context_, records.error()), nullptr};
            whole_ = records.value();
            survey_->add_window(0, count, [&](std::size_t i) -> const std::int32_t* { return whole_[i].fields; });
        } else {
            // What a read of the whole dataset in one block would refuse.
            if (count > kMaxReadBytes / kRecordBytes) return {in_context(context_, too_many_for_one_read(count)), nullptr};
            if (auto wrong_type = check_stored_record_type(library_.records.get())) {
                return {in_context(context_, std::move(*wrong_type)), nullptr};
            }
            FieldWindows windows;
            for (hsize_t first = 0; first < count; first += kWindowRecords) {
                const hsize_t window_count = std::min<hsize_t>(kWindowRecords, count - first);
                const glh_record_fields* window = windows.read(library_.records.get(), space_.get(), first, window_count);
                if (window == nullptr) return {unreadable(), nullptr};
                survey_->add_window(first, window_count,
                                    [&](std::size_t i) -> const std::int32_t* { return window[i].fields; });
            }
        }
        if (auto failed = survey_->failure()) return {in_context(context_, std::move(*failed)), nullptr};
        return &*survey_;
    }

    // Records first to first + count - 1 with their texts, for the second
    // pass.
    Result<const glh_record*> records(hsize_t first, hsize_t count) {
        if (whole_ != nullptr) return whole_ + first;
        if (HDFSselect_window(space_.get(), first, count, GLH_HERE) < 0) return {unreadable(), nullptr};
        auto records = reader_.read(library_.records.get(), space_.get(), count);
        if (!records) return {in_context(context_, records.error()), nullptr};
        return records.value();
    }

private:
    Error unreadable() const {
        return hdf5_error(Status::damaged, context_ + ": " + records_text(survey_->count()) + " cannot be read");
    }

    glh_library& library_;
    const std::string& context_;
    const EntryKindFilter& wanted_;
    DataspaceId space_;
    std::optional<Survey> survey_;
    RecordReader reader_;
    const glh_record* whole_ = nullptr;  // the records of a dataset of one window
};

// The second pass: the entries of the windows that hold wanted ones,
// decoded window by window and handed on in the order asked for.
class EntryPass {
public:
    EntryPass(RecordPasses& passes, const Survey& survey, std::int64_t records_in_use, const EntryKindFilter& wanted,
              const std::function<void(glh_entry&)>& visit)
        : passes_(passes), survey_(survey), in_use_(records_in_use), wanted_(wanted), visit_(visit) {}

    Result<RecordVisitCounts> run(VisitOrder order) {
        const std::size_t windows = survey_.windows().size();
        for (std::size_t i = 0; i < windows; ++i) {
            const std::size_t w = order == VisitOrder::forward ? i : windows - 1 - i;
            if (auto failed = visit_window(w, order)) return std::move(*failed);
        }
        return RecordVisitCounts{static_cast<std::size_t>(survey_.entries()), visited_};
    }

private:
    std::optional<Error> visit_window(std::size_t w, VisitOrder order) {
        const WindowStart& start = survey_.windows()[w];
        const hsize_t first = static_cast<hsize_t>(w) * kWindowRecords;
        const hsize_t end = std::min<hsize_t>(first + kWindowRecords, survey_.count());
        if (!start.wanted || start.slot >= survey_.slots() || start.head >= end) return std::nullopt;
        // The entries whose heads lie in the window, and the records they
        // take beyond it (an entry spans at most kMaxSpan records).
        const hsize_t read_first = start.head;
        const hsize_t read_count = std::min<hsize_t>(end + kMaxSpan, survey_.count()) - read_first;
        auto records = passes_.records(read_first, read_count);
        if (!records) return records.error();
        const glh_record* block = records.value();
        held_.clear();
        std::uint64_t head = start.head;
        for (std::uint64_t slot = start.slot; head < end && slot < survey_.slots(); ++slot) {
            if (static_cast<std::int64_t>(head) >= in_use_) break;
            const glh_record& record = block[head - read_first];
            const std::int64_t span = record.fields[kFieldSpan];
            const auto step = static_cast<std::uint64_t>(span > 1 ? span : 1);
            if (span > kMaxSpan) {
                // Cut as an entry of all zero, with no texts.
                if (!wanted_ || wanted_(0)) hand_on(glh_entry{}, order);
            } else if (!wanted_ || wanted_(record.fields[kFieldKind])) {
                hand_on(decode_entry(&record, static_cast<std::size_t>(step)), order);
            }
            head += step;
        }
        // A window's entries are handed on backwards once all are decoded.
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
            visit_(*it);
            ++visited_;
        }
        held_.clear();
        return std::nullopt;
    }

    void hand_on(glh_entry entry, VisitOrder order) {
        if (order == VisitOrder::backward) {
            held_.push_back(std::move(entry));
            return;
        }
        visit_(entry);
        ++visited_;
    }

    RecordPasses& passes_;
    const Survey& survey_;
    std::int64_t in_use_;
    const EntryKindFilter& wanted_;
    const std::function<void(glh_entry&)>& visit_;
    std::vector<glh_entry> held_;  // the entries of one window, for a backward visit
    std::size_t visited_ = 0;
};

}  // namespace

Result<std::size_t> glh_check_records(glh_library& library) {
    const std::string context = "records of library " + library.name;
    if (!library.records) return Error{Status::not_found, "library " + library.name + " has no record dataset"};
    return catching_faults<std::size_t>([&]() -> Result<std::size_t> {
        const EntryKindFilter none = [](std::int32_t) { return false; };
        RecordPasses passes(library, context, none);
        auto survey = passes.survey();
        if (!survey) return survey.error();
        return static_cast<std::size_t>(survey.value()->slots());
    });
}

Result<RecordVisitCounts> glh_visit_records(glh_library& library, const EntryKindFilter& wanted,
                                            const std::function<void(glh_entry&)>& visit, VisitOrder order) {
    const std::string context = "records of library " + library.name;
    if (!library.records) return Error{Status::not_found, "library " + library.name + " has no record dataset"};
    return catching_faults<RecordVisitCounts>([&]() -> Result<RecordVisitCounts> {
        RecordPasses passes(library, context, wanted);
        auto survey = passes.survey();
        if (!survey) return survey.error();
        EntryPass pass(passes, *survey.value(), library.records_in_use, wanted, visit);
        return pass.run(order);
    });
}

}  // namespace glh
