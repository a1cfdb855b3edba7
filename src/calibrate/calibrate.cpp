#include "calibrate/calibrate.h"

#include <algorithm>

namespace calibrate {

namespace {

// The region around an element of the game's screen: its centre in fractions
// and its size in pixels at the calibration size, widened on every side so
// that the layout of another size or ratio still falls inside.
config::RegionF around(double cx, double cy, double w, double h, double mx = 0.05, double my = 0.07) {
    const double hw = w / config::CALIBRATION.width / 2 + mx;
    const double hh = h / config::CALIBRATION.height / 2 + my;
    return {std::max(0.0, cx - hw), std::max(0.0, cy - hh), std::min(1.0, cx + hw), std::min(1.0, cy + hh)};
}

}  // namespace

const std::vector<ScreenInfo>& screens() {
    static const std::vector<ScreenInfo> list{
        {Screen::village, "village", "vila"},
        {Screen::attack_menu, "attack_menu", "menu de ataque"},
        {Screen::army, "army", "tela do exército"},
        {Screen::scouting, "scouting", "busca de base (antes de soltar tropas)"},
        {Screen::battle, "battle", "batalha (depois de soltar tropas)"},
        {Screen::surrender_confirm, "surrender_confirm", "confirmação de rendição"},
        {Screen::result, "result", "resultado da batalha"},
        {Screen::clan_chat, "clan_chat", "chat do clã"},
        {Screen::builder_menu, "builder_menu", "menu do construtor"},
        {Screen::wall_menu, "wall_menu", "menu do muro"},
        {Screen::advert, "advert", "anúncio (pop-up)"},
        {Screen::rating, "rating", "pedido de avaliação (pop-up)"},
        {Screen::dialog, "dialog", "diálogo do jogo (pop-up)"},
        {Screen::disconnected, "disconnected", "mensagem de desconexão"},
        {Screen::exit_dialog, "exit_dialog", "diálogo de saída"},
        {Screen::gold_pass, "gold_pass", "Passe de Ouro"},
        {Screen::shop_offers, "shop_offers", "ofertas da loja"},
    };
    return list;
}

const ScreenInfo& info(Screen screen) { return screens().at(static_cast<std::size_t>(screen)); }

const std::vector<TemplateInfo>& templates() {
    using S = Screen;
    using T = SecondTest;
    static const std::vector<TemplateInfo> list{
        {"attack_button.png", S::village, around(0.0656, 0.9184, 118, 92), T::colour, "botão Atacar! da vila"},
        {"clan_button.png", S::village, around(0.030, 0.45, 54, 54), T::colour, "ícone do clã na vila"},
        {"find_match_button.png", S::attack_menu, around(0.17, 0.62, 220, 80), T::colour, "botão Procurar partida"},
        {"army_attack_button.png", S::army, around(0.87, 0.86, 180, 70), T::colour, "botão Atacar! do exército"},
        {"next_button.png", S::scouting, around(0.928, 0.77, 150, 60), T::colour, "botão Próximo"},
        {"end_battle.png", S::scouting, around(0.059, 0.786, 120, 44), T::colour, "botão Encerrar batalha"},
        {"surrender_button.png", S::battle, around(0.059, 0.786, 120, 44), T::colour, "botão Render-se"},
        {"surrender_okay.png", S::surrender_confirm, around(0.59, 0.621, 150, 56), T::colour,
         "botão Okay da rendição"},
        {"return_home.png", S::result, around(0.499, 0.857, 190, 60), T::colour, "botão Voltar para casa"},
        {"close_button.png", S::clan_chat, around(0.395, 0.06, 44, 44), T::colour, "X de fechar do clã"},
        {"chat_tab.png", S::clan_chat, around(0.10, 0.06, 120, 44), T::colour, "aba Chat do clã"},
        {"donate_button.png", S::clan_chat, {0.24, 0.14, 0.42, 0.92}, T::colour, "botão Doar de um pedido"},
        {"builder_menu.png", S::builder_menu, around(0.499, 0.105, 40, 24), T::colour,
         "ponteiro do menu do construtor"},
        {"wall_row.png", S::builder_menu, {0.38, 0.12, 0.6, 0.62}, T::white_text, "linha Muro da lista"},
        {"select_row.png", S::wall_menu, around(0.45, 0.815, 100, 72), T::colour, "botão Selecionar fileira"},
        {"wall_upgrade.png", S::wall_menu, {0.47, 0.72, 0.72, 0.92}, T::colour, "botões Melhorar do muro"},
        {"close_x.png", S::advert, around(0.7494, 0.2073, 44, 44), T::colour, "X de fechar do anúncio"},
        {"rate_never.png", S::rating, around(0.41, 0.63, 150, 54), T::colour, "botão Nunca da avaliação"},
        {"dialog_x.png", S::dialog, around(0.90, 0.10, 48, 48), T::colour, "X de fechar do diálogo"},
        {"reload_game.png", S::disconnected, around(0.5, 0.62, 220, 60), T::colour, "botão Recarregar jogo"},
        {"confirm_exit.png", S::exit_dialog, around(0.5, 0.37, 260, 50), T::colour,
         "título Confirmar saída"},
        {"gold_pass.png", S::gold_pass, around(0.48, 0.64, 280, 60), T::colour, "marca do Passe de Ouro"},
        {"shop_offers.png", S::shop_offers, around(0.5, 0.18, 200, 56), T::colour, "marca das ofertas da loja"},
    };
    return list;
}

const TemplateInfo* template_info(std::string_view name) {
    for (const TemplateInfo& t : templates())
        if (t.name == name) return &t;
    return nullptr;
}

std::filesystem::path set_dir(cv::Size client) {
    std::filesystem::path root = config::data_path("templates");
    if (auto v = config::get("USER_TEMPLATES_DIR"))
        if (const auto* s = std::get_if<std::string>(&*v); s && !s->empty()) root = *s;
    return root / (std::to_string(client.width) + "x" + std::to_string(client.height));
}

double contrast(const cv::Mat&) { return 0; }
bool enough_contrast(const cv::Mat&, std::string& why) {
    why = "ainda não implementado";
    return false;
}

std::vector<Cut> cut_templates(const cv::Mat&, const std::filesystem::path&) { return {}; }
std::vector<Cut> cut_templates(const std::vector<cv::Mat>&, const std::filesystem::path&) { return {}; }

Cut save_box(const cv::Mat&, const std::string& name, const cv::Rect&, const std::filesystem::path&) {
    return {name, {}, 0, false, "ainda não implementado"};
}

bool cut_digits(const cv::Mat&, config::RegionF, long long, const std::filesystem::path&, std::string& why) {
    why = "ainda não implementado";
    return false;
}

SetStatus status(const std::filesystem::path&) { return {}; }
std::string status_text(const SetStatus&) { return {}; }

}  // namespace calibrate
