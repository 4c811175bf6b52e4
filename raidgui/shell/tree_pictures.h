// The program's numbered pictures: the drive trees' node pictures and expand boxes, the two drag shapes and the icon
// a row without any picture shows. The trees ask for them by number (LoadBitmapA, LoadCursorA, LoadIconA with
// MAKEINTRESOURCEA); they are stored by name with the screens' pictures (resources/pictures, "~UI_BITMAP" of the
// screen file). PROGRAM_PICTURES is the one table from number to name; program_resource_loader serves the kit's
// program resources (kitResourceLoader) from it through the screen file's picture loader (kitPictureLoader), and a
// name that is no number is looked up as it stands. The start-up installs it after the screen file's hooks.
#pragma once

#include <array>

#include "platform/kit/gdi.h"

namespace kest::console {

// The numbers, as the trees and their users name them.
inline constexpr int PICTURE_PROGRAM_ICON = 1;  // a row without any picture (LoadIconA)
inline constexpr int PICTURE_DRAG_ONE = 101;    // drag shapes (LoadCursorA): one drive, several
inline constexpr int PICTURE_DRAG_SEVERAL = 102;
inline constexpr int PICTURE_NODE_DEFAULT = 103;  // a node whose own picture is missing
inline constexpr int PICTURE_BOX_CLOSED = 104;
inline constexpr int PICTURE_BOX_OPEN = 105;
inline constexpr int PICTURE_CHANNEL = 108;       // a channel tree's root
inline constexpr int PICTURE_OTHER_DEVICE = 109;  // a device of another type; also the logical tree's view roots
inline constexpr int PICTURE_VIEW_ROOT = 109;
inline constexpr int PICTURE_LD_OPTIMAL = 110;
inline constexpr int PICTURE_LD_DEGRADED = 111;
inline constexpr int PICTURE_LD_OFFLINE = 112;
inline constexpr int PICTURE_SPARE_FOLDER = 113;
inline constexpr int PICTURE_DISK_READY = 116;
inline constexpr int PICTURE_DISK_ONLINE = 117;
inline constexpr int PICTURE_DISK_FAILED = 118;
inline constexpr int PICTURE_DISK_HOT_SPARE = 119;
inline constexpr int PICTURE_DISK_REBUILD = 120;
inline constexpr int PICTURE_DISK_FORMAT = 121;
inline constexpr int PICTURE_DISK_DIAGNOSTIC = 122;
inline constexpr int PICTURE_CDROM = 123;
inline constexpr int PICTURE_TAPE = 124;
inline constexpr int PICTURE_ARRAY = 127;
inline constexpr int PICTURE_SPAN_GROUP = 128;
inline constexpr int PICTURE_TAPE_JOB = 129;
inline constexpr int PICTURE_LD_STATE_22 = 131;
inline constexpr int PICTURE_LD_STATE_24 = 132;
inline constexpr int PICTURE_LD_STATE_23 = 133;

struct PROGRAM_PICTURE {
  int number;
  const char* name;  // in the screen file's "~UI_BITMAP"
};
inline constexpr auto PROGRAM_PICTURES = std::to_array<PROGRAM_PICTURE>({
    {PICTURE_PROGRAM_ICON, "tree_fallback"},
    {PICTURE_DRAG_ONE, "drag_one"},
    {PICTURE_DRAG_SEVERAL, "drag_several"},
    {PICTURE_NODE_DEFAULT, "tree_node"},
    {PICTURE_BOX_CLOSED, "tree_box_closed"},
    {PICTURE_BOX_OPEN, "tree_box_open"},
    {PICTURE_CHANNEL, "tree_channel"},
    {PICTURE_OTHER_DEVICE, "dev_other"},
    {PICTURE_LD_OPTIMAL, "ld_optimal"},
    {PICTURE_LD_DEGRADED, "ld_degraded"},
    {PICTURE_LD_OFFLINE, "ld_offline"},
    {PICTURE_SPARE_FOLDER, "tree_spares"},
    {PICTURE_DISK_READY, "state_ready"},
    {PICTURE_DISK_ONLINE, "state_online"},
    {PICTURE_DISK_FAILED, "state_failed"},
    {PICTURE_DISK_HOT_SPARE, "state_hotspare"},
    {PICTURE_DISK_REBUILD, "state_rebuild"},
    {PICTURE_DISK_FORMAT, "state_format"},
    {PICTURE_DISK_DIAGNOSTIC, "state_diag"},
    {PICTURE_CDROM, "dev_cdrom"},
    {PICTURE_TAPE, "dev_tape"},
    {PICTURE_ARRAY, "tree_array"},
    {PICTURE_SPAN_GROUP, "tree_span"},
    {PICTURE_TAPE_JOB, "state_tapeop"},
    {PICTURE_LD_STATE_22, "ld_state22"},
    {PICTURE_LD_STATE_24, "ld_state24"},
    {PICTURE_LD_STATE_23, "ld_state23"},
});

// The stored name of a numbered picture, or null when the program has none with that number.
const char* program_picture_name(int number);

// A RESOURCE_LOADER: "#N" by the table, any other name as it stands, both through kitPictureLoader. A numbered
// picture is read once and kept until install_program_pictures runs again. False when there is no loader, no such
// number or no such picture.
bool program_resource_loader(HINSTANCE module, const char* name, UI_PICTURE& picture);

// kitResourceLoader = program_resource_loader, with no picture kept yet.
void install_program_pictures();

}  // namespace kest::console
