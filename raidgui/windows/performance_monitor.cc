#include "raidgui/windows/performance_monitor.h"

#include <memory>

#include "raidgui/windows/perf_graph.h"
#include "raidgui/windows/perf_ld_select.h"

namespace kest::console {

namespace {

constexpr int kSeveralAtOnce = 1;

PERFORMANCE_GRAPHS graphs_of(MDI_CONTAINER& container) {
  return {dynamic_cast<PERF_GRAPH*>(container.graph1), dynamic_cast<PERF_GRAPH*>(container.graph2)};
}

void redisplay_graphs(MDI_CONTAINER& container) {
  for (UIW_WINDOW* graph : {container.graph1, container.graph2})
    if (graph) graph->HandleEvent(UI_EVENT(EV_REDISPLAY));
}

}  // namespace

MDI_CONTAINER* make_performance_monitor(MAIN_WINDOW_SERVICES& services, const char* title) {
  auto* container = new MDI_CONTAINER(PERFORMANCE_SCREEN, title, 1);
  container->advanced_flags = static_cast<WOAF_FLAGS>(container->advanced_flags | WOAF_NO_DESTROY);
  container->make_graphs = [&services](MDI_CONTAINER& c) {
    const PERFORMANCE_GRAPHS graphs = make_performance_graphs(c, c.drive_selection, services.helpers().language());
    c.graph1 = graphs.counts;
    c.graph2 = graphs.kilobytes;
  };
  container->feed_graphs = [](MDI_CONTAINER& c, const KestRAID_Statistics& sample, const uint8_t* count) {
    graphs_of(c).add_sample(sample, count);
  };
  // The selection waits for the user while the console goes on: the container may be switched off meanwhile. The
  // token goes with the container's hooks, so the answer is written back only into a container that still exists.
  container->select_drives = [&services, token = std::make_shared<char>()](MDI_CONTAINER& c) {
    const std::weak_ptr<char> container_alive = token;
    MAIN_WINDOW_SERVICES& s = services;
    PERF_LD_SELECTION chosen = c.drive_selection;
    const ADAPTER_MODEL* model = s.adapter_model();
    const int count = model ? model->as_read.ld_count : 0;
    const int answer = run_perf_ld_selection(count, chosen, s.event_queue(), s.window_manager(), PERF_SELECTION_LIMIT,
                                             kSeveralAtOnce, nullptr, s.helpers());
    if (answer != EVENT_LDSEL_OK || container_alive.expired()) return;
    c.drive_selection = chosen;
    redisplay_graphs(c);
  };
  return container;
}

}  // namespace kest::console
