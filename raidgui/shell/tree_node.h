// The nodes of the console's tree control. A TREE_NODE is built from a NODE_DESC as the last child of its parent;
// it does not enter the tree's display list or list box by itself (TREE_LIST_BOX places it). Parent, first child
// and next sibling are plain links the tree and its subclasses walk and rearrange; a node owns only its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/kit/list.h"

// Flag bits of a node: bits 0-2 are its kind (what the kind means belongs to the trees built on the control), and
// a leaf never gets an expand box outside the boxes-everywhere mode and is the only kind reported as selected.
inline constexpr uint16_t TREE_KIND_MASK = 0x0007;
inline constexpr uint16_t TREE_LEAF = 0x1000;

// What a node is built from. The name is not used (callers pass null).
struct NODE_DESC {
  int32_t id = 0;
  int32_t parent_id = 0;
  int32_t bitmap_id = 0;  // resource number of the node's picture; 0: none
  const char* name = nullptr;
  uint16_t flags = 0;
};

// A list element with an optional text of its own.
class TEXT_NODE : public UI_LIST_LINK {
 public:
  explicit TEXT_NODE(const char* text);

  // Null when the node has no text.
  const char* text() const { return text_ ? text_->c_str() : nullptr; }
  // Drops the old text and keeps a copy of the new one (null: none).
  void replace_text(const char* text);

  uint16_t flags = 0;

 private:
  friend class TREE_LIST_BOX;
  std::optional<std::string> text_;
  int measured_width_ = -1;  // the text's width in the tree's font, -1 until measured
};

class TREE_NODE : public TEXT_NODE {
 public:
  // Copies the text, takes id, picture and flags from the descriptor and appends the node as the parent's last
  // child (a node without parent is a root, level 0).
  TREE_NODE(TREE_NODE* parent, const char* text, const NODE_DESC& desc);

  int kind() const { return flags & TREE_KIND_MASK; }
  bool is_leaf() const { return (flags & TREE_LEAF) != 0; }
  // The node placed after this one in the display list, or null.
  TREE_NODE* next_placed() const { return static_cast<TREE_NODE*>(Next()); }

  int32_t id;
  int32_t bitmap_id;
  int32_t selected = 0;
  int level;
  int32_t open = 1;
  TREE_NODE* parent;
  TREE_NODE* first_child = nullptr;
  TREE_NODE* next_sibling = nullptr;

 private:
  friend class TREE_LIST_BOX;
  bool placed_ = false;  // in its tree's display list
};
