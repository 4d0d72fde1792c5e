// The packing of the texts that a parse's entries keep of the index text:
// they move to the text's front, and the rest of its pages go back.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/zdIndex.h"

// The entries' texts are views of the index text, which holds as much again
// beside them (member names, numbers, marks, what no entry keeps). The texts
// move towards its front, in the order they stand there, entry by entry
// while the parse reads on, so that the index read so far never stands whole
// beside its entries, and the pages they leave go back to the system.
//
// The packing moves an entry's texts over bytes that earlier entries' texts
// or the text between them stood in, and gives back pages below those not
// yet packed: a view of anything before them would read other bytes, or
// zeros. So each entry is taken in turn (Take) before it joins the entries,
// and its texts that do not stand after those of the entries taken before it
// become texts of its own then, while they still read as read.
class TEntryTextPacker {
 public:
  explicit TEntryTextPacker(std::span<char> kept);
  TEntryTextPacker(const TEntryTextPacker&) = delete;
  TEntryTextPacker& operator=(const TEntryTextPacker&) = delete;

  // Readies an entry read from the text for the packing. Nothing may give
  // it another view of the text until it has been packed.
  void Take(TCatalogEntry& entry);
  // Packs the texts of the entries past those packed before, every one of
  // them taken in their order.
  void Pack(const std::vector<std::unique_ptr<TCatalogEntry>>& entries);
  // Gives back the pages that the packed texts left, once the parse has
  // read a stretch past the last pages given back.
  void GiveBackLeft();
  // Ends the packing of `text` (the kept text, in its owner): it ends with
  // the packed texts, and the pages after them go back.
  void Finish(std::string& text);

 private:
  // Bytes before the first text packed (packStart_) stay as they are;
  // cursor_ is where the next text goes, and the last text moved is kept as
  // it stood (movedFrom_ to movedEnd_) and where it went (movedTo_), for the
  // texts within it. before_ is the end of the texts packed, as they stood:
  // what lies between cursor_ and it is free, and has been looked at for
  // pages to give back up to givenBack_. taken_ is the end of the texts of
  // the entries taken, as they stood.
  const char* const begin_;
  const char* const end_;
  char* const text_;
  size_t packed_ = 0;
  char* packStart_ = nullptr;
  char* cursor_ = nullptr;
  const char* movedFrom_ = nullptr;
  const char* movedEnd_ = nullptr;
  char* movedTo_ = nullptr;
  const char* before_;
  const char* givenBack_;
  const char* taken_;
  std::vector<TEntryText*> views_;  // one entry's, reused

  bool Views(const TEntryText& t) const;
  void SortedViewsOf(TCatalogEntry& e);
};
