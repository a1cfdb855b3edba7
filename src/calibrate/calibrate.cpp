/*
 * Finds the shipped templates on frames of the game, cuts the matching places out and writes them
 * as a template set for that window size. Frames go through `_cut`, which asks `candidates` what
 * each one shows; `look_for` scores a single template, and the accepted cuts are averaged, trimmed
 * to their steady part and saved. Boxes marked by hand and digit shapes have their own entry
 * points, with the same contrast check for boxes and a read-back for digits. Refusals come back as
 * Portuguese text in `why`. The only state kept between calls is two constant tables built on
 * first use.
 */
#include "calibrate/calibrate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "config/fractions.h"
#include "core/files.h"
#include "core/image_files.h"
#include "core/vision.h"

namespace calibrate {

const std::vector<ScreenInfo>& screens() {
    // The rows must stand in the order of the Screen enum: info() uses a screen's number as the
    // index, so a misplaced row would give another screen's label without any error.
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

// at() throws std::out_of_range when a screen has no row, rather than reading past the table.
const ScreenInfo& info(Screen screen) { return screens().at(static_cast<std::size_t>(screen)); }

const std::vector<TemplateInfo>& templates() {
    static const std::vector<TemplateInfo> list = [] {
        std::vector<TemplateInfo> all;
        // The catalogue's order is kept because it carries meaning: the first template of each
        // screen is the one that decides whether the screen shows. The list never changes once
        // built, so pointers into it stay valid.
        for (const TemplateInfo* t : core::catalogue::TEMPLATES) all.push_back(*t);
        return all;
    }();
    return list;
}

const TemplateInfo* template_info(std::string_view name) {
    for (const TemplateInfo& t : templates())
        if (t.name == name) return &t;
    return nullptr;
}

std::filesystem::path set_dir(cv::Size client) {
    std::filesystem::path root = config::data_path("templates");
    // The user's folder replaces the default root only when it is set to a non-empty string.
    // Either way the client size is appended, so a 1299 by 731 client uses the subfolder
    // "1299x731".
    if (auto v = config::get("USER_TEMPLATES_DIR"))
        if (const auto* s = std::get_if<std::string>(&*v); s && !s->empty()) root = config::as_path(*s);
    return root / (std::to_string(client.width) + "x" + std::to_string(client.height));
}

namespace {

namespace fs = std::filesystem;

// The frames of one screen agree at least this well on a cut that does not change
// between them (only the capture noise differs); below it, part of the cut
// moves (the Attack! pulse) and the steadiest part of it is kept.
constexpr double STEADY_SCORE = 0.90;

// Screens drawn over another one: while one of them shows, what is behind it
// is dimmed or covered, so nothing of the screen below is cut from the frame.
bool is_overlay(Screen s) {
    // A screen missing from this list counts as an ordinary one: it would neither hide the screens
    // below it nor compete with the other pop-ups.
    switch (s) {
        case Screen::surrender_confirm:
        case Screen::advert:
        case Screen::rating:
        case Screen::dialog:
        case Screen::disconnected:
        case Screen::exit_dialog:
        case Screen::gold_pass:
        case Screen::shop_offers:
            return true;
        default:
            return false;
    }
}

// A second test's tolerances. A colour within 40 grey levels a channel keeps
// a button's own colour at any capture and refuses one dimmed under a
// pop-up (half its levels); a white-text share within a factor of two keeps
// the same label and refuses an empty or a crowded box.
constexpr double COLOUR_TOLERANCE = 40.0;
// The bounds are inclusive: a template with 20% white accepts cuts from 10% to 40%.
constexpr double WHITE_TEXT_FACTOR = 2.0;
constexpr int WHITE_LEVEL = 170;

cv::Mat grey_of(const cv::Mat& image) {
    // A grey image is returned as it is, sharing its pixels with the caller's, so the result must
    // not be written to.
    if (image.channels() == 1) return image;
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

double white_share(const cv::Mat& image) {
    const cv::Mat grey = grey_of(image);
    // Without this an empty image would divide zero by zero.
    if (grey.empty()) return 0;
    return static_cast<double>(cv::countNonZero(grey > WHITE_LEVEL)) / static_cast<double>(grey.total());
}

// The shipped template, straight from the shipped set (never a calibrated one).
cv::Mat shipped(std::string_view name) {
    const fs::path path = config::as_path(config::cfg.TEMPLATES_DIR) / std::string(name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    return core::files::read_image(path, cv::IMREAD_COLOR);
}

cv::Rect pixels(const config::RegionF& r, cv::Size size) {
    // An inverted region becomes empty and one that runs past the frame is clipped to it, so the
    // result can always index the frame but may have no area. Callers check for that.
    const config::PixelCorners p = config::to_pixels(r, size.width, size.height);
    return cv::Rect(p.x1, p.y1, std::max(0, p.x2 - p.x1), std::max(0, p.y2 - p.y1)) & cv::Rect({0, 0}, size);
}

// The correlation score ignores overall brightness and gain, so a dimmed button can match as well
// as a lit one. This test compares absolute levels instead: a channel mean of 200 against 100
// differs by 100, over the limit of 40, and is refused.
bool second_test(const TemplateInfo& t, const cv::Mat& cut, const cv::Mat& templ, std::string& why) {
    if (t.test == SecondTest::colour) {
        const cv::Scalar a = cv::mean(cut), b = cv::mean(templ);
        double worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
        if (worst > COLOUR_TOLERANCE) {
            why = fmt::format("as cores não conferem com o modelo (diferença de {:.0f} níveis)", worst);
            return false;
        }
        return true;
    }
    const double got = white_share(cut), want = white_share(templ);
    // A template with no white at all has no share to compare with, so it is refused whatever the
    // cut holds.
    if (want <= 0 || got < want / WHITE_TEXT_FACTOR || got > want * WHITE_TEXT_FACTOR) {
        why = fmt::format("o texto branco não confere com o modelo ({:.0f}% contra {:.0f}%)", got * 100, want * 100);
        return false;
    }
    return true;
}

// One template looked for on one frame.
struct Candidate {
    const TemplateInfo* info = nullptr;
    cv::Rect box;
    double score = 0;
    bool passed = false;
    bool screen_shows = false;  // its screen shows on the frame (and is not under another)
    std::string why;
};

// Each check returns early with its reason in `why`, and `passed` is set only after the score, the
// contrast and the second test all agree. `screen_shows` is left false here, since it depends on
// the other candidates of the frame.
Candidate look_for(const TemplateInfo& t, const cv::Mat& frame) {
    Candidate c{&t, {}, 0, false, false, {}};
    const cv::Mat templ = shipped(t.name);
    if (templ.empty()) {
        c.why = "o modelo original não está instalado";
        return c;
    }
    // The scale comes from the width alone. With a calibration width of 1299, a frame 2598 wide
    // gives 2, and a 40 by 20 template is looked for at 80 by 40. The lower bound of one pixel
    // keeps the resize valid.
    const double s = static_cast<double>(frame.cols) / config::cfg.CALIBRATION_SIZE.width;
    const cv::Size native(std::max(1, static_cast<int>(std::lround(templ.cols * s))),
                          std::max(1, static_cast<int>(std::lround(templ.rows * s))));
    cv::Mat scaled;
    if (native == templ.size()) scaled = templ;
    else cv::resize(templ, scaled, native, 0, 0, cv::INTER_LINEAR);
    const cv::Rect area = pixels(t.region, frame.size());
    // matchTemplate needs an image at least as large as the template and throws otherwise.
    if (area.width < scaled.cols || area.height < scaled.rows) {
        c.why = "a região esperada é menor que o modelo";
        return c;
    }
    cv::Mat map;
    if (t.test == SecondTest::white_text) {
        // White text over a panel the game shows through: only the text's
        // shape stays put, so the shape is what is looked for.
        cv::Mat text, text_templ;
        grey_of(frame(area)).convertTo(text, CV_8U);
        text = text > WHITE_LEVEL;
        text_templ = grey_of(scaled) > WHITE_LEVEL;
        cv::matchTemplate(text, text_templ, map, cv::TM_CCOEFF_NORMED);
    } else {
        cv::matchTemplate(frame(area), scaled, map, cv::TM_CCOEFF_NORMED);
    }
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(map, nullptr, &best, nullptr, &at);
    c.score = std::isfinite(best) ? best : 0.0;
    // The match position is relative to the searched area, so the area's corner is added to get
    // frame coordinates.
    c.box = {area.x + at.x, area.y + at.y, scaled.cols, scaled.rows};
    // A shape of white text scores lower than colours do: its mask loses its
    // thin strokes' edges to the scaling.
    const double threshold = t.test == SecondTest::white_text ? TEXT_CUT_THRESHOLD : CUT_THRESHOLD;
    if (c.score < threshold) {
        c.why = fmt::format("não encontrado (nota {:.2f}, mínimo {:.2f})", c.score, threshold);
        return c;
    }
    // This is a view into the frame, not a copy. Contrast and the second test see the real colours
    // even when the search ran on white-text masks.
    const cv::Mat cut = frame(c.box);
    if (!enough_contrast(cut, c.why)) return c;
    if (!second_test(t, cut, scaled, c.why)) return c;
    c.passed = true;
    return c;
}

double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    // Dividing by the smaller box makes containment count in full: a 50 by 40 box inside a 100 by
    // 40 one gives 2000 / 2000 = 1, where dividing by the larger would give only 0.5.
    const double smaller = std::min(a.area(), b.area());
    return smaller > 0 ? inter / smaller : 0.0;
}

// The candidates of every screen `frame` shows. A screen shows when the
// first of its templates in the table passes (its mark); of two passing
// candidates in the same place, the better scored is the one there (End
// Battle and Surrender share a place); while a screen drawn over another one
// shows, nothing of the screen below is taken.
std::vector<Candidate> candidates(const cv::Mat& frame) {
    std::vector<Candidate> all;
    std::vector<bool> mark_failed(static_cast<std::size_t>(SCREEN_COUNT), false), seen(mark_failed);
    for (const TemplateInfo& t : templates()) {
        // Past a screen's mark that failed, its other templates are not looked for.
        const auto i = static_cast<std::size_t>(t.screen);
        if (mark_failed[i]) continue;
        all.push_back(look_for(t, frame));
        // Only the first template looked for on a screen sets its mark. Later ones may fail
        // without stopping the search for the rest.
        if (!seen[i]) seen[i] = true, mark_failed[i] = !all.back().passed;
    }
    // Losers are struck out as the loop goes, so a candidate that has already lost can't displace
    // another. On equal scores the one earlier in the list wins, which the address comparison
    // decides; `all` must therefore not be reordered or resized here.
    for (Candidate& a : all)
        for (const Candidate& b : all)
            if (&a != &b && a.passed && b.passed && overlap(a.box, b.box) > 0.5 &&
                (b.score > a.score || (b.score == a.score && &b < &a))) {
                a.passed = false;
                a.why = fmt::format("no mesmo lugar, {} confere melhor", b.info->name);
            }
    // Worked out after the contest for places, so a mark that matched but lost its place to a
    // better one also takes its screen out.
    std::vector<bool> shows(static_cast<std::size_t>(SCREEN_COUNT), false), marked(shows);
    for (const Candidate& c : all) {
        const auto i = static_cast<std::size_t>(c.info->screen);
        if (!marked[i]) marked[i] = true, shows[i] = c.passed;
    }
    // One screen at a time is drawn over the others: of several that look
    // so (a purchase screen's close cross passes for a dialog's), the one
    // whose mark scores best.
    bool overlay = false;
    // A screen's first candidate is its mark, so only that score is recorded; a high score on a
    // secondary template doesn't help its screen win.
    std::vector<double> mark_score(static_cast<std::size_t>(SCREEN_COUNT), 0.0);
    std::vector<bool> scored(static_cast<std::size_t>(SCREEN_COUNT), false);
    for (const Candidate& c : all) {
        const auto i = static_cast<std::size_t>(c.info->screen);
        if (!scored[i]) scored[i] = true, mark_score[i] = c.score;
    }
    // The strict comparison leaves a tie with the screen that comes first in the enum, and -1
    // means that no pop-up shows.
    int top = -1;
    for (int i = 0; i < SCREEN_COUNT; ++i)
        if (shows[static_cast<std::size_t>(i)] && is_overlay(static_cast<Screen>(i)) &&
            (top < 0 || mark_score[static_cast<std::size_t>(i)] > mark_score[static_cast<std::size_t>(top)]))
            top = i;
    if (top >= 0) {
        overlay = true;
        for (int i = 0; i < SCREEN_COUNT; ++i)
            if (i != top && is_overlay(static_cast<Screen>(i))) shows[static_cast<std::size_t>(i)] = false;
    }
    for (Candidate& c : all) {
        const Screen s = c.info->screen;
        c.screen_shows = shows[static_cast<std::size_t>(s)] && !(overlay && !is_overlay(s));
        // A template can match by itself while its screen doesn't show or lies under a pop-up.
        // Clearing `passed` keeps such a match from being cut.
        if (!c.screen_shows) c.passed = false;
    }
    return all;
}

bool write_png(const fs::path& path, const cv::Mat& image, std::string& why) {
    // Replaced atomically: a reader, a crash or a power loss meets the old
    // template or the new one, never half of one.
    bool ok = false;
    try {
        ok = core::files::make_folders(path.parent_path()) && core::files::write_image(path, image);
    } catch (const cv::Exception&) {
        // An OpenCV failure while encoding is reported like a failed write, through `why`, instead
        // of ending the whole calibration.
        ok = false;
    }
    if (!ok) why = "não consegui gravar " + config::path_text(path);
    return ok;
}

// Both images must have the same size and type. The result is then a single value, which is why
// only element (0, 0) is read; a value that isn't finite counts as no likeness.
double _zncc(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat r;
    cv::matchTemplate(a, b, r, cv::TM_CCOEFF_NORMED);
    const float v = r.at<float>(0, 0);
    return std::isfinite(v) ? v : 0.0;
}

}  // namespace

// Needs at least one cut, all of the same size with three channels. The sum is kept in doubles
// because 8-bit sums would saturate: 250 + 250 would stop at 255, while here it gives 500 and a
// mean of 250.
cv::Mat _mean_of(const std::vector<cv::Mat>& cuts) {
    cv::Mat total(cuts.front().size(), CV_64FC3, cv::Scalar::all(0));
    for (const cv::Mat& c : cuts) {
        cv::Mat f;
        c.convertTo(f, CV_64FC3);
        total += f;
    }
    cv::Mat mean;
    total.convertTo(mean, CV_8UC3, 1.0 / static_cast<double>(cuts.size()));
    return mean;
}

// Rates a box by its worst frame, so one frame that differs is enough to mark a part as moving. A
// single frame equals its own mean and keeps the full box. Otherwise boxes with edges on tenths of
// the cut are tried, and the full box is still returned if none does better.
cv::Rect _steady_box(const std::vector<cv::Mat>& cuts, const cv::Mat& mean) {
    const cv::Rect full({0, 0}, mean.size());
    auto worst = [&](const cv::Rect& r) {
        double w = 1.0;
        for (const cv::Mat& c : cuts) w = std::min(w, _zncc(c(r), mean(r)));
        return w;
    };
    double best = worst(full);
    if (best >= STEADY_SCORE) return full;
    cv::Rect best_box = full;
    // A trimmed box must stay big enough to be recognisable: a 100 by 50 cut keeps at least 40 by
    // 15 pixels, and a 20 by 20 one at least 12 by 12.
    const int min_w = std::max(12, mean.cols * 2 / 5), min_h = std::max(12, mean.rows * 3 / 10);
    for (int x0 = 0; x0 <= 5; ++x0)
        for (int x1 = 5; x1 <= 10; ++x1)
            for (int y0 = 0; y0 <= 5; ++y0)
                for (int y1 = 5; y1 <= 10; ++y1) {
                    // Sizes are taken as differences of rounded edges, so a box can't stick out of
                    // the cut. For 33 columns, tenths 3 to 10 give edges 9 and 33, hence a width
                    // of 24.
                    const cv::Rect r(mean.cols * x0 / 10, mean.rows * y0 / 10, mean.cols * x1 / 10 - mean.cols * x0 / 10,
                                     mean.rows * y1 / 10 - mean.rows * y0 / 10);
                    if (r.width < min_w || r.height < min_h) continue;
                    // A nearly flat part would be steady but hard to tell from the rest of the
                    // screen, so twice the usual contrast is asked of a trimmed box.
                    if (contrast(mean(r)) < 2 * MIN_CONTRAST) continue;
                    const double s = worst(r);
                    // A box wins by scoring clearly better, or by being larger at nearly the same
                    // score. With a best of 0.930, a smaller box at 0.933 is passed over, while a
                    // larger one at 0.927 is taken.
                    if (s > best + 0.005 || (s > best - 0.005 && r.area() > best_box.area())) {
                        // `best` never goes down when a larger box is taken at a slightly lower
                        // score; otherwise a chain of such steps could drift far below the real
                        // best.
                        if (s > best) best = s;
                        best_box = r;
                    }
                }
    return best_box;
}

// The measure is the standard deviation of the grey levels: an image half at 100 and half at 120
// gives 10, a flat one 0.
double contrast(const cv::Mat& image) {
    if (image.empty()) return 0;
    cv::Scalar mean, dev;
    cv::meanStdDev(grey_of(image), mean, dev);
    return dev[0];
}

bool enough_contrast(const cv::Mat& image, std::string& why) {
    if (image.empty()) {
        why = "o recorte está vazio";
        return false;
    }
    const double c = contrast(image);
    if (c < MIN_CONTRAST) {
        why = fmt::format(
            "contraste baixo demais (desvio padrão {:.1f}, mínimo {:.0f}): um recorte quase liso não se distingue "
            "com segurança do resto da tela; marque uma caixa que pegue o desenho do botão e a sua borda",
            c, MIN_CONTRAST);
        return false;
    }
    return true;
}

std::vector<Cut> cut_templates(const cv::Mat& frame, const fs::path& dir) {
    return cut_templates(std::vector<cv::Mat>{frame}, dir);
}

std::vector<Cut> cut_templates(const std::vector<cv::Mat>& frames, const fs::path& dir) {
    return _cut(frames, dir, std::nullopt);
}

std::vector<Cut> cut_templates(const std::vector<cv::Mat>& frames, const fs::path& dir, Screen screen) {
    return _cut(frames, dir, screen);
}

// Works in two passes: the first goes over the frames to find each template's best place, the
// second collects that place from the frames and saves the averaged, trimmed cut. Results come in
// the order in which the templates were first met.
std::vector<Cut> _cut(const std::vector<cv::Mat>& frames, const fs::path& dir, std::optional<Screen> only) {
    struct Parts {
        std::vector<cv::Mat> cuts;  // of equal size, one a frame
        bool shown = false;
        Cut cut;
    };
    std::vector<std::pair<std::string, Parts>> found;
    // The reference points into the vector and a later call may move the elements, so it must not
    // be kept across calls. The loop below fetches it anew for each candidate.
    auto parts_of = [&](const std::string& name) -> Parts& {
        for (auto& [n, p] : found)
            if (n == name) return p;
        found.push_back({name, {}});
        return found.back().second;
    };
    for (const cv::Mat& frame : frames) {
        if (frame.empty() || frame.type() != CV_8UC3) continue;
        for (const Candidate& c : candidates(frame)) {
            // The filter comes after `candidates` has looked at every screen, so a pop-up over the
            // wanted screen, or a better match in the same place, still counts.
            if (only && c.info->screen != *only) continue;
            Parts& p = parts_of(std::string(c.info->name));
            p.shown = p.shown || c.screen_shows;
            if (!c.passed) {
                // Only the first failure is kept, and only while no frame has given a cut. A later
                // success replaces the whole record, clearing the reason.
                if (c.screen_shows && p.cuts.empty() && p.cut.why.empty())
                    p.cut = {std::string(c.info->name), c.box, c.score, false, c.why};
                continue;
            }
            // Frames of different widths scale the template differently. The first size found is
            // kept, because cuts of unequal size can't be averaged.
            if (!p.cuts.empty() && c.box.size() != p.cuts.front().size()) continue;
            p.cuts.push_back(frame(c.box).clone());
            if (p.cuts.size() == 1 || c.score > p.cut.score) p.cut = {std::string(c.info->name), c.box, c.score, false, {}};
        }
    }
    std::vector<Cut> out;
    for (auto& [name, p] : found) {
        // A template whose screen showed on no frame is left out of the result entirely, rather
        // than listed as a failure.
        if (!p.shown) continue;
        if (!p.cuts.empty()) {
            // The element stays where it is from frame to frame of one
            // screen: its place in every frame, whatever phase of an
            // animation the frame caught, is what the cut must hold through.
            p.cuts.clear();
            // The frame that supplied the box always meets these conditions, so there is at least
            // one cut to average.
            for (const cv::Mat& frame : frames)
                if (!frame.empty() && frame.type() == CV_8UC3 &&
                    (p.cut.box & cv::Rect(0, 0, frame.cols, frame.rows)) == p.cut.box)
                    p.cuts.push_back(frame(p.cut.box).clone());
            const cv::Mat mean = _mean_of(p.cuts);
            const cv::Rect keep = _steady_box(p.cuts, mean);
            // The kept part is relative to the cut. A cut at (500, 300) with a kept part starting
            // at (10, 0) ends up at (510, 300). The score remains that of the untrimmed match.
            p.cut.box = {p.cut.box.x + keep.x, p.cut.box.y + keep.y, keep.width, keep.height};
            p.cut.saved = write_png(dir / name, mean(keep).clone(), p.cut.why);
        }
        out.push_back(p.cut);
    }
    return out;
}

// Saves a box chosen by the caller without matching it against the shipped template, so the score
// stays 0. The name must be in the table, which limits what can be written to known template
// files.
Cut save_box(const cv::Mat& frame, const std::string& name, const cv::Rect& box, const fs::path& dir) {
    Cut cut{name, {}, 0, false, {}};
    if (!template_info(name)) {
        cut.why = "nome de modelo desconhecido: " + name;
        return cut;
    }
    if (frame.empty()) {
        cut.why = "não há imagem do jogo";
        return cut;
    }
    // A box that runs over the edge is clipped, not refused: (1280, 700) with 50 by 50 on a 1299
    // by 731 frame becomes 19 by 31. The minimum size below applies to what is left.
    cut.box = box & cv::Rect(0, 0, frame.cols, frame.rows);
    if (cut.box.area() <= 0) {
        cut.why = "a caixa está vazia ou fora da imagem";
        return cut;
    }
    cv::Mat image = frame(cut.box).clone();
    if (image.channels() == 1) cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
    else if (image.channels() == 4) cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
    if (image.cols < 8 || image.rows < 8) {
        cut.why = "a caixa é pequena demais (mínimo 8 × 8 pixels)";
        return cut;
    }
    if (!enough_contrast(image, cut.why)) return cut;
    cut.saved = write_png(dir / name, image, cut.why);
    return cut;
}

// Pairs the white shapes in the region, from left to right, with the digits of `value`. No file is
// written until the new masks have read the number back.
bool cut_digits(const cv::Mat& frame, config::RegionF region, long long value, const fs::path& dir,
                std::string& why) {
    if (frame.empty()) {
        why = "não há imagem do jogo";
        return false;
    }
    // A minus sign would become a character of the text below, and subtracting '0' from it gives
    // no digit.
    if (value < 0) {
        why = "o valor precisa ser um número inteiro, zero ou mais";
        return false;
    }
    const cv::Rect area = pixels(region, frame.size());
    if (area.area() <= 0) {
        why = "a região do número está vazia ou fora da imagem";
        return false;
    }
    // The shapes as the reader cuts them, at its first threshold.
    const cv::Mat grey = grey_of(frame(area));
    const cv::Mat mask = grey > WHITE_LEVEL;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    std::vector<std::pair<int, cv::Mat>> shapes;
    // Label 0 is the background, so the shapes start at 1.
    for (int i = 1; i < n; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int px = stats.at<int>(i, cv::CC_STAT_AREA);
        // Specks, shapes starting within 6 pixels of the region's left edge and shapes wider than
        // 22 pixels are not counted as digits. The limits are in frame pixels and don't follow the
        // window's size.
        if (h < 9 || px < 20 || x < 6 || w > 22) continue;
        shapes.emplace_back(x, mask(cv::Rect(x, y, w, h)).clone());
    }
    // Components aren't numbered from left to right, so they are sorted by their left edge to line
    // up with the digits.
    std::stable_sort(shapes.begin(), shapes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string digits = std::to_string(value);
    if (shapes.size() != digits.size()) {
        why = fmt::format("achei {} algarismos na região e o número {} tem {}; ajuste a região", shapes.size(), digits,
                          digits.size());
        return false;
    }
    // The masks the set will hold: those already there, and the new ones.
    std::map<int, cv::Mat> masks;
    for (int d = 0; d <= 9; ++d) {
        const fs::path path = dir / "digits" / (std::to_string(d) + ".png");
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        const cv::Mat m = core::files::read_image(path, cv::IMREAD_GRAYSCALE);
        if (!m.empty()) masks[d] = m > 127;
    }
    std::map<int, cv::Mat> fresh;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[i] - '0';
        // A repeated digit keeps its first shape: 1001 stores the first and second shapes as 1 and
        // 0. The other two are still tested by the read-back.
        if (!fresh.count(d)) fresh[d] = shapes[i].second;
    }
    // New shapes replace old ones in memory only, so a failed read-back leaves the files on disk
    // as they were.
    for (const auto& [d, m] : fresh) masks[d] = m;
    // The new masks must read the number back, or they would mislead the reader.
    const std::string read = core::vision::_digits_from_crop(frame(area), masks, 0.62, WHITE_LEVEL);
    if (read != digits) {
        why = fmt::format("os algarismos recortados leem \"{}\" em vez de \"{}\"; confira o valor digitado", read,
                          digits);
        return false;
    }
    // Stops at the first failed write; digits written before it stay in the folder.
    for (const auto& [d, m] : fresh)
        if (!write_png(dir / "digits" / (std::to_string(d) + ".png"), m, why)) return false;
    return true;
}

// Looks only at whether the files exist, not at what they hold. With the error code passed in, a
// path that can't be examined counts as missing instead of throwing.
SetStatus status(const fs::path& dir) {
    SetStatus st;
    std::error_code ec;
    for (const TemplateInfo& t : templates()) {
        const bool there = fs::is_regular_file(dir / std::string(t.name), ec);
        (there ? st.present : st.missing).emplace_back(t.name);
        auto it = std::find_if(st.by_screen.begin(), st.by_screen.end(),
                               [&](const auto& p) { return p.first == t.screen; });
        if (it == st.by_screen.end()) {
            st.by_screen.push_back({t.screen, {}});
            // The iterator is taken again because push_back may have moved the elements.
            it = st.by_screen.end() - 1;
        }
        it->second.emplace_back(t.name);
        if (!there && std::find(st.screens_needed.begin(), st.screens_needed.end(), t.screen) == st.screens_needed.end())
            st.screens_needed.push_back(t.screen);
    }
    // Both lists are put in enum order, so the report doesn't depend on how the catalogue mixes
    // its screens.
    std::sort(st.screens_needed.begin(), st.screens_needed.end());
    std::sort(st.by_screen.begin(), st.by_screen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int d = 0; d <= 9; ++d)
        if (fs::is_regular_file(dir / "digits" / (std::to_string(d) + ".png"), ec)) st.digits.push_back(d);
    return st;
}

// The total is the present plus the missing, so it follows the catalogue. The lines for missing
// digits appear only while fewer than ten are there.
std::string status_text(const SetStatus& st) {
    std::string s = fmt::format("Modelos: {} de {} | algarismos: {} de 10\n", st.present.size(),
                                st.present.size() + st.missing.size(), st.digits.size());
    for (const auto& [screen, names] : st.by_screen) {
        s += fmt::format("  {}:", info(screen).label);
        for (const std::string& n : names) {
            const bool there = std::find(st.present.begin(), st.present.end(), n) != st.present.end();
            s += fmt::format(" {}{}", n, there ? "" : " (falta)");
        }
        s += "\n";
    }
    if (st.screens_needed.empty()) {
        s += "Nenhuma tela falta.\n";
    } else {
        s += "Telas que ainda faltam:";
        for (std::size_t i = 0; i < st.screens_needed.size(); ++i)
            s += fmt::format("{} {}", i ? "," : "", info(st.screens_needed[i]).label);
        s += "\n";
    }
    if (st.digits.size() < 10) {
        s += "Algarismos que faltam:";
        for (int d = 0; d <= 9; ++d)
            if (std::find(st.digits.begin(), st.digits.end(), d) == st.digits.end()) s += fmt::format(" {}", d);
        s += " (dê um número da tela que os tenha)\n";
    }
    return s;
}

}  // namespace calibrate
