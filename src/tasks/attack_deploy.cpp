#include "tasks/attack_deploy.h"

namespace tasks::attack {

bool _in_battle(GameWindow&, const cv::Mat&) { return false; }
bool _battle_controls_seen(GameWindow&) { return false; }
void _prepare_battle(GameWindow&) {}
std::vector<cv::Point> _deploy_points(GameWindow&) { return {}; }
std::vector<cv::Point> _ring_points(GameWindow&) { return {}; }
bool _is_grass_point(const cv::Mat&, double, double) { return true; }
std::optional<double> _slot_saturation_at(GameWindow&, double, const cv::Mat&) { return std::nullopt; }
std::optional<double> _slot_saturation(GameWindow&) { return std::nullopt; }
void _deploy_bar_slot(GameWindow&, double) {}
std::vector<double> _bar_positions() { return {}; }
DeployResult _dump_troops(GameWindow&, const std::vector<cv::Point>&) { return {}; }
DeployResult _deploy_all_slots(GameWindow&, const std::vector<cv::Point>&) { return {}; }

}  // namespace tasks::attack
