// The read of an index's integers in one pass over the record dataset.
#include "glh/index_pass.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "glh/mapped_array.h"
#include "glh/repository_reads.h"
#include "glh/storage_errors.h"
#include "hdf/hdf_access.h"
#include "hdf/hdf_handle.h"

namespace glh {

namespace {

using namespace reads;

// Gathered records are held in chunks of this many, each released once the
// keys whose records it holds have been handed on.
constexpr std::uint64_t kChunkRecords = 65536;
// Blocks or points of a selection asked for at a time.
constexpr hsize_t kSelectionBatch = 4096;

// A run of consecutive records of the record dataset that one key selects:
// `length` records from `start`, which take the key's gathered positions
// from `gathered` on.
struct Run {
    hsize_t start;
    std::uint64_t gathered;
    std::uint32_t length;
    std::uint32_t key;
};

struct KeyPlan {
    std::string name;
    std::uint64_t gathered = 0;   // first gathered position of its records
    std::uint64_t count = 0;      // records selected
    std::uint64_t remaining = 0;  // records not yet gathered
    // A key whose reference names another dataset (or a selection that is
    // not one-dimensional): its records are read from that dataset on its
    // own, never taken from the library's records.
    std::unique_ptr<KeyTarget> own_read;
};

// Identity of an open object within the open file.
struct ObjectIdentity {
    unsigned long file_number = 0;
    haddr_t address = HADDR_UNDEF;

    bool operator==(const ObjectIdentity& other) const {
        return file_number == other.file_number && address == other.address;
    }
};

std::optional<ObjectIdentity> identity_of(hid_t object) {
    ObjectIdentity identity;
    if (HDFOget_address(object, &identity.file_number, &identity.address, GLH_HERE) < 0) return std::nullopt;
    return identity;
}

// What listing a selection as runs gave.
enum class Listed {
    runs,       // its runs, all appended
    too_many,   // more records than `limit`: the runs appended so far stop there
    not_listed  // not one-dimensional, or it cannot be listed
};

// Appends the runs a one-dimensional selection yields, in the order a read
// of it yields the records: hyperslab blocks in increasing order, points in
// list order, all records; `*selected` becomes the number of records they
// hold. Stops once they hold more than `limit` records.
Listed selection_runs(hid_t region, std::uint32_t key, std::uint64_t gathered, std::uint64_t limit,
                      MappedArray<Run>& runs, std::uint64_t* selected) {
    *selected = 0;
    if (HDFSget_simple_extent_ndims(region, GLH_HERE) != 1) return Listed::not_listed;
    // False once past the limit.
    auto add = [&](hsize_t start, hsize_t length) {
        if (length == 0) return true;
        if (length > limit - *selected) {
            *selected = limit + 1;
            return false;
        }
        if (!runs.empty() && runs.back().key == key && runs.back().start + runs.back().length == start &&
            runs.back().length + length <= UINT32_MAX) {
            runs.back().length += static_cast<std::uint32_t>(length);
        } else {
            runs.push_back(Run{start, gathered, static_cast<std::uint32_t>(length), key});
        }
        gathered += length;
        *selected += length;
        return true;
    };
    switch (HDFSget_select_type(region, GLH_HERE)) {
        case H5S_SEL_NONE:
            return Listed::runs;
        case H5S_SEL_ALL: {
            hsize_t dims[1] = {0};
            if (HDFSget_simple_extent_dims(region, dims, nullptr, GLH_HERE) != 1) return Listed::not_listed;
            return add(0, dims[0]) ? Listed::runs : Listed::too_many;
        }
        case H5S_SEL_HYPERSLABS: {
            const hssize_t blocks = HDFSget_select_hyper_nblocks(region, GLH_HERE);
            if (blocks < 0) return Listed::not_listed;
            hsize_t corners[2 * kSelectionBatch];
            for (hsize_t first = 0; first < static_cast<hsize_t>(blocks); first += kSelectionBatch) {
                const hsize_t count = std::min<hsize_t>(kSelectionBatch, static_cast<hsize_t>(blocks) - first);
                if (HDFSget_select_hyper_blocklist(region, first, count, corners, GLH_HERE) < 0) {
                    return Listed::not_listed;
                }
                for (hsize_t b = 0; b < count; ++b) {
                    if (!add(corners[2 * b], corners[2 * b + 1] - corners[2 * b] + 1)) return Listed::too_many;
                }
            }
            return Listed::runs;
        }
        case H5S_SEL_POINTS: {
            const hssize_t points = HDFSget_select_elem_npoints(region, GLH_HERE);
            if (points < 0) return Listed::not_listed;
            hsize_t positions[kSelectionBatch];
            for (hsize_t first = 0; first < static_cast<hsize_t>(points); first += kSelectionBatch) {
                const hsize_t count = std::min<hsize_t>(kSelectionBatch, static_cast<hsize_t>(points) - first);
                if (HDFSget_select_elem_pointlist(region, first, count, positions, GLH_HERE) < 0) {
                    return Listed::not_listed;
                }
                for (hsize_t p = 0; p < count; ++p) {
                    if (!add(positions[p], 1)) return Listed::too_many;
                }
            }
            return Listed::runs;
        }
        default:
            return Listed::not_listed;
    }
}

// The plan of one index: every key turned into runs of the record dataset
// (or marked for a read of its own), in the keys' creation order.
struct IndexPlan {
    std::vector<KeyPlan> keys;
    // The pass gives back the pages of the runs it has taken up.
    MappedArray<Run> runs;
    std::uint64_t gathered = 0;  // records gathered over all keys
    ObjectIdentity records;      // the library's record dataset
    std::optional<Error> failure;
};

herr_t plan_index_key(hid_t key_group, const char* name, const H5A_info_t* info, void* data) {
    auto* plan = static_cast<IndexPlan*>(data);
    return visit_key(name, plan->failure, [&]() -> std::optional<Error> {
        // The records a key selects are counted from its runs; only a key
        // that is read on its own, or that selects too many, asks for the
        // count of its selection.
        auto target = resolve_key(key_group, name, info, false);
        if (!target) return target.error();
        constexpr std::uint64_t kMostRecords = kMaxReadBytes / kRecordBytes;
        const auto key = static_cast<std::uint32_t>(plan->keys.size());
        KeyPlan key_plan;
        key_plan.name = name;
        key_plan.gathered = plan->gathered;
        const auto identity = identity_of(target->dataset.get());
        const std::size_t runs_before = plan->runs.size();
        std::uint64_t selected = 0;
        const Listed listed = identity && *identity == plan->records
                                  ? selection_runs(target->region.get(), key, plan->gathered, kMostRecords,
                                                   plan->runs, &selected)
                                  : Listed::not_listed;
        if (listed == Listed::runs) {
            key_plan.count = key_plan.remaining = selected;
        } else {
            plan->runs.shrink(runs_before);
            // A key fails as a read of its records alone would: a selection
            // that cannot be counted, or more records than one read takes.
            if (auto failed = count_selection(*target)) return failed;
            if (target->selected > kMostRecords) return too_many_for_one_read(target->selected);
            key_plan.count = key_plan.remaining = 0;
            key_plan.own_read = std::make_unique<KeyTarget>(std::move(target).value());
        }
        plan->gathered += key_plan.count;
        plan->keys.push_back(std::move(key_plan));
        return std::nullopt;
    });
}

// What the gathering keeps of a record: the fields an entry handed on
// carries (kept_for_violations: 1 to 7 and 9 to 11) and whether the others
// are all zero, which the cutting into entries needs.
struct GatheredRecord {
    std::int32_t front[7];  // fields 1 to 7
    std::int32_t back[3];   // fields 9 to 11
    std::int32_t others_set;  // fields 0, 8, 12 and 13 not all zero

    static GatheredRecord of(const std::int32_t* fields) {
        GatheredRecord r;
        std::memcpy(r.front, fields + 1, sizeof r.front);
        std::memcpy(r.back, fields + 9, sizeof r.back);
        r.others_set = (fields[0] | fields[8] | fields[12] | fields[13]) != 0;
        return r;
    }
    std::int32_t span() const { return front[kFieldSpan - 1]; }
    bool all_zero() const {
        if (others_set != 0) return false;
        for (std::int32_t f : front) {
            if (f != 0) return false;
        }
        return back[0] == 0 && back[1] == 0 && back[2] == 0;
    }
    // The entry whose head this is.
    glh_entry_fields entry() const {
        glh_entry_fields out{};
        std::copy(std::begin(front), std::end(front), out.begin() + 1);
        std::copy(std::begin(back), std::end(back), out.begin() + 9);
        out[kFieldSpan] = 0;
        return out;
    }
};

// An entry's fields as the pass hands them on: those not kept are 0.
glh_entry_fields kept_fields(const glh_entry_fields& fields) {
    glh_entry_fields out{};
    for (int i = 0; i < kRecordIntegers; ++i) {
        if (kept_for_violations(i)) out[static_cast<std::size_t>(i)] = fields[static_cast<std::size_t>(i)];
    }
    return out;
}

// One chunk of gathered records, mapped from the system directly so that
// releasing it gives the memory back at once (a heap block of this size
// could stay with the process).
class GatherChunk {
public:
    static constexpr std::size_t kBytes = kChunkRecords * sizeof(GatheredRecord);

    GatherChunk() = default;
    GatherChunk(GatherChunk&& other) noexcept : memory_(std::exchange(other.memory_, nullptr)) {}
    GatherChunk& operator=(GatherChunk&& other) noexcept {
        if (this != &other) {
            reset();
            memory_ = std::exchange(other.memory_, nullptr);
        }
        return *this;
    }
    ~GatherChunk() { reset(); }

    static GatherChunk make() {
        void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        GatherChunk chunk;
        chunk.memory_ = memory;
        return chunk;
    }

    explicit operator bool() const { return memory_ != nullptr; }
    GatheredRecord* records() const { return static_cast<GatheredRecord*>(memory_); }
    void reset() {
        if (memory_ != nullptr) munmap(memory_, kBytes);
        memory_ = nullptr;
    }

private:
    void* memory_ = nullptr;
};

// Gathers the records the runs select, window by window in increasing
// record order, into the keys' gathered order, and hands every key on as
// soon as its records are all there.
class IndexPass {
public:
    IndexPass(IndexPlan& plan, hid_t dataset, IndexFieldsSink& sink) : plan_(plan), dataset_(dataset), sink_(sink) {}

    Result<std::size_t> run() {
        auto& runs = plan_.runs;
        if (!runs.empty()) {
            if (auto wrong_type = check_stored_record_type(dataset_)) return std::move(*wrong_type);
            if (auto failed = check_extent()) return std::move(*failed);
        }
        order_runs();
        sink_.reserve(plan_.gathered);
        if (auto failed = hand_on_finished_keys()) return std::move(*failed);
        hsize_t window_end = 0;
        std::size_t next = 0;  // next run to take up, in increasing start order
        while (next < runs.size() || !active_.empty()) {
            const hsize_t first = active_.empty() ? runs[next].start : window_end;
            const hsize_t count = std::min<hsize_t>(kWindowRecords, dataset_records_ - first);
            const glh_record_fields* window = windows_.read(dataset_, space_.get(), first, count);
            if (window == nullptr) {
                return hdf5_error(Status::damaged, "records " + std::to_string(first) + " to " +
                                                       std::to_string(first + count - 1) + " cannot be read");
            }
            window_end = first + count;
            while (next < runs.size() && runs[next].start < window_end) {
                active_.push_back(Active{runs[next], runs[next].start});
                ++next;
            }
            runs.release_before(next);
            for (std::size_t a = 0; a < active_.size();) {
                if (gather(active_[a], window, first, window_end)) {
                    active_[a] = active_.back();
                    active_.pop_back();
                } else {
                    ++a;
                }
            }
            if (auto failed = hand_on_finished_keys()) return std::move(*failed);
        }
        return plan_.keys.size();
    }

private:
    struct Active {
        Run run;
        hsize_t next;  // next record of the run to gather
    };

    // Puts the runs in increasing start order; they are already when the keys
    // select records front to back without overlapping. (Runs that start
    // together may come in any order: each has places of its own.)
    void order_runs() {
        auto& runs = plan_.runs;
        bool increasing = true;
        for (std::size_t r = 1; r < runs.size() && increasing; ++r) {
            increasing = runs[r].start >= runs[r - 1].start + runs[r - 1].length;
        }
        if (!increasing) {
            std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
        }
    }

    // A selection reaching past the dataset's records cannot be read.
    std::optional<Error> check_extent() {
        space_ = DataspaceId(HDFDget_space(dataset_, GLH_HERE));
        if (!space_) return hdf5_error(Status::damaged, object_name(dataset_) + ": the dataspace cannot be read");
        hsize_t dims[H5S_MAX_RANK] = {};
        if (HDFSget_simple_extent_dims(space_.get(), dims, nullptr, GLH_HERE) != 1) {
            return Error{Status::damaged, object_name(dataset_) + " is not one-dimensional"};
        }
        dataset_records_ = dims[0];
        for (const Run& run : plan_.runs) {
            if (run.start >= dataset_records_ || run.length > dataset_records_ - run.start) {
                return Error{Status::damaged, "a key selects records past the last of " +
                                                  records_text(dataset_records_) + " of " + object_name(dataset_)};
            }
        }
        return std::nullopt;
    }

    // Copies what the window holds of an active run; true when the run is
    // complete.
    bool gather(Active& active, const glh_record_fields* window, hsize_t first, hsize_t window_end) {
        const Run& run = active.run;
        const hsize_t end = std::min<hsize_t>(run.start + run.length, window_end);
        for (hsize_t record = active.next; record < end; ++record) {
            gathered_at(run.gathered + (record - run.start)) = GatheredRecord::of(window[record - first].fields);
        }
        plan_.keys[run.key].remaining -= end - active.next;
        active.next = end;
        return end == run.start + run.length;
    }

    GatheredRecord& gathered_at(std::uint64_t position) {
        const auto chunk = static_cast<std::size_t>(position / kChunkRecords);
        if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
        if (!chunks_[chunk]) chunks_[chunk] = GatherChunk::make();
        return chunks_[chunk].records()[position % kChunkRecords];
    }

    // Hands on every key, in order, whose records are all gathered, and
    // releases the chunks no key still needs.
    std::optional<Error> hand_on_finished_keys() {
        while (next_key_ < plan_.keys.size()) {
            KeyPlan& key = plan_.keys[next_key_];
            if (key.own_read) {
                if (auto failed = hand_on_own_read(key)) return failed;
            } else {
                if (key.remaining > 0) break;
                if (!decode_gathered(key)) {
                    return Error{Status::damaged, "an entry runs past the last of the " +
                                                      records_text(key.count) + " of a key"};
                }
                sink_.named_key(key.name, entries_.data(), entries_.size());
            }
            ++next_key_;
            const std::uint64_t needed_from =
                next_key_ < plan_.keys.size() ? plan_.keys[next_key_].gathered : plan_.gathered;
            for (std::size_t c = 0; c < chunks_.size() && (c + 1) * kChunkRecords <= needed_from; ++c) {
                chunks_[c].reset();
            }
        }
        return std::nullopt;
    }

    // The entries of a key whose records are all gathered, cut as
    // decode_entry_fields cuts records; false when one runs past the last.
    bool decode_gathered(const KeyPlan& key) {
        entries_.clear();
        const std::uint64_t base = key.gathered;
        const auto count = static_cast<std::size_t>(key.count);
        auto span_at = [&](std::size_t i) { return gathered_at(base + i).span(); };
        const std::size_t slots = entry_walk::slot_count_of(
            span_at, [&](std::size_t i) { return gathered_at(base + i).all_zero(); }, count);
        return entry_walk::visit_entries(span_at, count, slots, std::nullopt, nullptr,
                                         [&](std::size_t, std::size_t position, std::size_t step) {
                                             entries_.push_back(step == 0 ? glh_entry_fields{}
                                                                          : gathered_at(base + position).entry());
                                         });
    }

    // A key read from the dataset its reference names.
    std::optional<Error> hand_on_own_read(KeyPlan& key) {
        if (!key_reader_) key_reader_.emplace();
        auto slots = read_key_records(*key.own_read, *key_reader_);
        if (!slots) return slots.error();
        entries_.clear();
        for (const auto& slot : slots.value()) {
            if (slot) entries_.push_back(kept_fields(slot->fields));
        }
        key.own_read.reset();
        sink_.named_key(key.name, entries_.data(), entries_.size());
        return std::nullopt;
    }

    IndexPlan& plan_;
    hid_t dataset_;
    IndexFieldsSink& sink_;
    DataspaceId space_;
    hsize_t dataset_records_ = 0;
    std::vector<Active> active_;        // runs begun and not yet complete
    std::vector<GatherChunk> chunks_;
    std::size_t next_key_ = 0;
    std::vector<glh_entry_fields> entries_;  // of the key being handed on
    FieldWindows windows_;
    std::optional<RecordReader> key_reader_;  // for keys read on their own
};

}  // namespace

Result<std::size_t> glh_read_index_fields(glh_library& library, const char* index_name, IndexFieldsSink& sink) {
    if (index_name == nullptr) return Error{Status::not_found, "no index name given"};
    if (!library.group) return Error{Status::not_found, "no open library given"};
    return catching_faults<std::size_t>([&]() -> Result<std::size_t> {
        const std::string context = "index " + std::string(index_name) + " of library " + library.name;
        auto key_group = index_key_group(library, index_name);
        if (!key_group) return key_group.error();
        auto keys = key_count(*key_group, context);
        if (!keys) return keys.error();
        IndexPlan plan;
        if (library.records) {
            auto identity = identity_of(library.records.get());
            if (!identity) return hdf5_error(Status::damaged, context + ": the record dataset cannot be told apart");
            plan.records = *identity;
        }
        plan.keys.reserve(static_cast<std::size_t>(*keys));
        if (HDFAiterate(*key_group, plan_index_key, &plan, GLH_HERE) < 0) {
            if (plan.failure) return in_context(context, std::move(*plan.failure));
            return hdf5_error(Status::damaged, context + ": the keys cannot be visited");
        }
        IndexPass pass(plan, library.records.get(), sink);
        auto handed_on = pass.run();
        if (!handed_on) return in_context(context, handed_on.error());
        return handed_on;
    });
}

}  // namespace glh
