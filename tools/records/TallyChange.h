// The tally's change from one batch, summed in the loader: it has every record's fields at hand,
// and a batch of 50,000 records comes to a few hundred groups for the database to add.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Database.h"

namespace vexor::records {

// day, station, image, work order, slot, result and reason: the tally's key.
using TallyKey = std::array<std::string, 7>;
// The same, pointing into a record's fields: the loader adds every record, and most come to a
// group it has already.
using TallyKeyView = std::array<std::string_view, 7>;

class TallyChange {
 public:
  // `attempts`, `firsts` (first attempts) and `firstPasses` may be negative: a unit's former
  // first attempt no longer counts as its first.
  void Add(const TallyKeyView& key, std::string_view time, int attempts, int firsts,
           int firstPasses);

  // Adds the change to `tally` (through a temporary table of the groups).
  void Store(Database& db) const;

 private:
  struct Group {
    TallyKey key;
    long long attempts = 0, firsts = 0, firstPasses = 0;
    std::string firstTime, lastTime;
  };
  std::unordered_map<std::string, Group> groups_;
  std::string joined_;  // the key being looked up, its buffer kept from one record to the next
};

}  // namespace vexor::records
