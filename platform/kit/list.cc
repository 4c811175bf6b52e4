/*
 * Links elements through their own pointers; InsertBefore and Subtract alone keep first_, last_
 * and count_ in step. Add, DeleteAll and SortElements change the list through these two. Lookups
 * by index or pointer walk from the front.
 */
#include "platform/kit/list.h"

#include <algorithm>
#include <vector>

UI_LINKED_LIST::~UI_LINKED_LIST() {
  DeleteAll();
}

UI_LIST_LINK* UI_LINKED_LIST::Add(UI_LIST_LINK* element) {
  UI_LIST_LINK* before = nullptr;
  if (compare_function) {
    // Equal elements are passed over, so the new one lands behind them: 3 added to 1, 3, 5 goes
    // before 5. This relies on the list being in order already.
    for (before = first_; before && compare_function(element, before) >= 0; before = before->next_) {
    }
  }
  return InsertBefore(element, before);
}

UI_LIST_LINK* UI_LINKED_LIST::InsertBefore(UI_LIST_LINK* element, UI_LIST_LINK* before) {
  if (!element) return nullptr;
  element->next_ = before;
  element->previous_ = before ? before->previous_ : last_;
  if (element->previous_) {
    element->previous_->next_ = element;
  } else {
    first_ = element;
  }
  if (before) {
    before->previous_ = element;
  } else {
    last_ = element;
  }
  ++count_;
  return element;
}

UI_LIST_LINK* UI_LINKED_LIST::Subtract(UI_LIST_LINK* element) {
  // Without this walk, an element of another list would have its neighbours relinked while this
  // list's count_ dropped.
  if (!element || !Contains(element)) return nullptr;
  if (element->previous_) {
    element->previous_->next_ = element->next_;
  } else {
    first_ = element->next_;
  }
  if (element->next_) {
    element->next_->previous_ = element->previous_;
  } else {
    last_ = element->previous_;
  }
  element->previous_ = element->next_ = nullptr;
  --count_;
  return element;
}

void UI_LINKED_LIST::DeleteAll() {
  while (first_) {
    UI_LIST_LINK* element = first_;
    // Unlinked before the delete, so that the element's destructor no longer finds it in the list.
    Subtract(element);
    delete element;
  }
}

void UI_LINKED_LIST::SortElements(COMPARE_FUNCTION compare) {
  // A function passed in serves this one sort; Add goes on using compare_function.
  if (!compare) compare = compare_function;
  if (!compare) return;
  std::vector<UI_LIST_LINK*> elements;
  while (first_) elements.push_back(Subtract(first_));
  std::stable_sort(elements.begin(), elements.end(),
                   [compare](UI_LIST_LINK* a, UI_LIST_LINK* b) { return compare(a, b) < 0; });
  for (UI_LIST_LINK* element : elements) InsertBefore(element, nullptr);
}

UI_LIST_LINK* UI_LINKED_LIST::At(int index) const {
  if (index < 0) return nullptr;
  UI_LIST_LINK* element = first_;
  while (element && index-- > 0) element = element->next_;
  return element;
}

int UI_LINKED_LIST::IndexOf(const UI_LIST_LINK* element) const {
  int index = 0;
  for (const UI_LIST_LINK* e = first_; e; e = e->next_, ++index) {
    if (e == element) return index;
  }
  return -1;
}
