// CSList: splits a text on one delimiter character and joins it back.
// A missing or empty field reads as " " (one blank), never as an empty text.
#pragma once

#include <list>
#include <string>

class CSList {
 public:
  CSList();
  virtual ~CSList();

  bool Add(const char* text);
  void Clear();
  // Clears the list, stores the delimiter and adds one item per field; fields are cut
  // to 4095 characters; an empty field (and an empty text) gives " ".
  void Split(const char* text, char delimiter);
  // Item i, or " " when i is out of range.
  const char* GetItem(int i) const;
  int GetCount() const { return count_; }
  void SetItem(const char* text, int i);
  // Removes blanks and tabs at both ends, in place.
  static void Trim(char* buffer);
  // Joins the items with the stored delimiter into out (sized by the caller for the
  // whole text) and removes the last character; returns the length before that
  // removal. trim: each item is trimmed of blanks and tabs first. null out: 0.
  int GetBuff(char* out, bool trim) const;

 private:
  std::list<std::string> items_;
  int count_ = 0;
  char delim_[2] = {0, 0};
};
