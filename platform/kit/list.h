// The kit's intrusive doubly linked list. An element (UI_LIST_LINK) sits in at most one list at a time; the list
// owns its elements: DeleteAll and the list's destructor delete them, Subtract only unlinks. Every window object is
// a list element, so a window's children, a window manager's windows and the console's own lists all use it.
#pragma once

class UI_LIST_LINK {
 public:
  UI_LIST_LINK() = default;
  UI_LIST_LINK(const UI_LIST_LINK&) = delete;
  UI_LIST_LINK& operator=(const UI_LIST_LINK&) = delete;
  virtual ~UI_LIST_LINK() = default;

  UI_LIST_LINK* Next() const { return next_; }
  UI_LIST_LINK* Previous() const { return previous_; }

 private:
  friend class UI_LINKED_LIST;
  UI_LIST_LINK* previous_ = nullptr;
  UI_LIST_LINK* next_ = nullptr;
};

class UI_LINKED_LIST {
 public:
  // Orders elements for Add and SortElements: negative when a goes before b.
  using COMPARE_FUNCTION = int (*)(UI_LIST_LINK* a, UI_LIST_LINK* b);

  explicit UI_LINKED_LIST(COMPARE_FUNCTION compare = nullptr) : compare_function(compare) {}
  UI_LINKED_LIST(const UI_LINKED_LIST&) = delete;
  UI_LINKED_LIST& operator=(const UI_LINKED_LIST&) = delete;
  virtual ~UI_LINKED_LIST();

  // Appends, or with a compare function inserts before the first element that compares greater.
  UI_LIST_LINK* Add(UI_LIST_LINK* element);
  // Inserts before `before`; a null `before` appends.
  UI_LIST_LINK* InsertBefore(UI_LIST_LINK* element, UI_LIST_LINK* before);
  // Unlinks without deleting; an element of another list (or none) is left alone and null returned.
  UI_LIST_LINK* Subtract(UI_LIST_LINK* element);
  virtual void DeleteAll();
  virtual void SortElements(COMPARE_FUNCTION compare = nullptr);

  UI_LIST_LINK* First() const { return first_; }
  UI_LIST_LINK* Last() const { return last_; }
  UI_LIST_LINK* At(int index) const;               // null outside 0 .. Count() - 1
  int IndexOf(const UI_LIST_LINK* element) const;  // -1 when not in this list
  int Count() const { return count_; }
  bool Contains(const UI_LIST_LINK* element) const { return IndexOf(element) >= 0; }

  COMPARE_FUNCTION compare_function;

 private:
  UI_LIST_LINK* first_ = nullptr;
  UI_LIST_LINK* last_ = nullptr;
  int count_ = 0;
};

// The console's name for the same list.
using UI_LIST = UI_LINKED_LIST;
