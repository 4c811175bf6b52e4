/*
 * Keeps a node's text and measured width in step, and links new nodes into the tree.
 */
#include "raidgui/shell/tree_node.h"

TEXT_NODE::TEXT_NODE(const char* text) {
  replace_text(text);
}

void TEXT_NODE::replace_text(const char* text) {
  if (text) {
    text_ = std::string(text);
  } else {
    text_.reset();
  }
  // The old width no longer fits the new text.
  measured_width_ = -1;
}

TREE_NODE::TREE_NODE(TREE_NODE* parent_node, const char* text, const NODE_DESC& desc)
    : TEXT_NODE(text),
      id(desc.id),
      bitmap_id(desc.bitmap_id),
      level(parent_node ? parent_node->level + 1 : 0),
      parent(parent_node) {
  flags = static_cast<uint16_t>(flags | desc.flags);
  if (!parent) return;
  // Ends at the chain's null link, which is first_child itself for a childless parent.
  TREE_NODE** link = &parent->first_child;
  while (*link) link = &(*link)->next_sibling;
  *link = this;
}
