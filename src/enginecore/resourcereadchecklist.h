#pragma once

#include "scenario/contextholder.h"
#include "scenario/qelreader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nov {

// The resources of the scenario's resource table that the player has ever used, one mark per
// entry; the scenario reader marks an entry whenever it is asked for. Kept in the system
// context, so the marks outlive one play-through.
//
// Record (no tag): the name of every marked resource in table order (u32 length and bytes),
// then a u32 0. Loading marks the names that the scenario still has.
class ResourceReadCheckList : public ContextHolder, public ResourceReadCheckSet {
public:
    // Sized to the reader's resource table, all clear.
    explicit ResourceReadCheckList(std::shared_ptr<QelReader> reader);

    std::size_t size() const override { return marks_.size(); }
    // Marks the entry; nothing for an index outside the table.
    void mark(std::size_t index) override;
    void markAll();
    // Resizes to the current resource table and clears every mark.
    void clearAll();
    bool isRead(std::int64_t index) const;

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    std::shared_ptr<QelReader> reader_;
    std::vector<bool> marks_;
};

} // namespace nov
