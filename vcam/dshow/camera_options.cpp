/*
 * Turns a Windows camera spec into a DshowCamera and names the camera for the device enumerator.
 * splitSpec cuts the spec into a model part and an option list. parseDshowSpec takes out instance
 * and ivideoprocamp and hands the remaining options to parseCameraSpec. When the model is a file,
 * the caller's text reaches parseCameraSpec through a thread-local slot that pendingText reads,
 * because parseCameraSpec takes a plain function pointer.
 */
#include "camera_options.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace vcam::dshow {

namespace {

// The casts to unsigned char keep std::isspace defined for bytes above 0x7F.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// parseCameraSpec reads model files through a plain function pointer; the text the caller read is
// handed to it through this thread's slot for the duration of one call.
thread_local const std::string* pendingModelText = nullptr;

// Ignores the file name and returns a copy of the slot's text, or nullopt when no parse is pending
// on this thread.
std::optional<std::string> pendingText(const std::string&) {
    if (!pendingModelText) return std::nullopt;
    return *pendingModelText;
}

}  // namespace

std::pair<std::string_view, std::string_view> splitSpec(std::string_view spec) {
    spec = trim(spec);
    std::size_t from = 0;
    // For "C:\cams\scope.cam:version=61" the search starts at index 2, past the drive colon at
    // index 1, and finds the colon after ".cam". "C:x" has no slash, so its colon is the
    // separator.
    if (spec.size() >= 3 && std::isalpha(static_cast<unsigned char>(spec[0])) && spec[1] == ':' &&
        (spec[2] == '\\' || spec[2] == '/'))
        from = 2;
    auto colon = spec.find(':', from);
    // No colon: the whole spec is the model and the option list is empty.
    if (colon == std::string_view::npos) return {trim(spec), {}};
    return {trim(spec.substr(0, colon)), spec.substr(colon + 1)};
}

bool isModelFile(std::string_view model) {
    if (builtinModel(model)) return false;
    return model.ends_with(".cam") || model.find('/') != std::string_view::npos ||
           model.find('\\') != std::string_view::npos;
}

DshowCamera parseDshowSpec(std::string_view spec, const std::optional<std::string>& modelFileText) {
    auto [model, options] = splitSpec(spec);
    DshowCamera camera;
    std::string rest;
    std::size_t start = 0;
    // start becomes size()+1 after the last item, which ends the loop. For an empty list the
    // single empty item is skipped, and so are empty items such as the middle one in "a=1,,b".
    while (start <= options.size()) {
        auto comma = options.find(',', start);
        auto item = trim(options.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        start = comma == std::string_view::npos ? options.size() + 1 : comma + 1;
        if (item.empty()) continue;
        auto eq = item.find('=');
        // An item without '=' is all key and has no value.
        auto key = trim(item.substr(0, eq));
        std::optional<std::string_view> value;
        if (eq != std::string_view::npos) value = trim(item.substr(eq + 1));
        if (key == "instance") {
            if (!value || value->empty()) throw std::invalid_argument("option instance needs a value");
            if (value->find('\\') != std::string_view::npos)
                throw std::invalid_argument("option instance: no backslash in an instance name");
            camera.instance = std::string(*value);
        } else if (key == "ivideoprocamp") {
            // A bare "ivideoprocamp" counts as 1.
            if (!value || *value == "1") camera.videoProcAmp = true;
            else if (*value == "0") camera.videoProcAmp = false;
            else throw std::invalid_argument("option ivideoprocamp: expected 0 or 1");
        } else {
            // Other items are rejoined trimmed, in their order, for parseCameraSpec.
            if (!rest.empty()) rest += ',';
            rest += item;
        }
    }
    if (model.empty()) throw std::invalid_argument("empty camera spec");
    if (isModelFile(model)) {
        if (!modelFileText) throw std::invalid_argument("cannot read model file '" + std::string(model) + "'");
        // parseCameraSpec wants a file name it recognises; the text is the caller's.
        pendingModelText = &*modelFileText;
        try {
            camera.model = parseCameraSpec("model.cam:" + rest, pendingText);
        } catch (const std::invalid_argument& e) {
            pendingModelText = nullptr;
            std::string what = e.what();
            // "model.cam" is 9 characters, so "model.cam: bad key" becomes "C:\cams\scope.cam: bad
            // key".
            if (what.starts_with("model.cam")) what = std::string(model) + what.substr(9);
            throw std::invalid_argument(what);
        }
        pendingModelText = nullptr;
    } else {
        camera.model = parseCameraSpec(std::string(model) + ":" + rest);
    }
    return camera;
}

std::string instanceName(const CameraModel& model, unsigned number) {
    char text[128];
    // The ids print as 4 lower-case hex digits and the number as at least 4 decimal digits.
    // snprintf cuts the text at 127 characters.
    std::snprintf(text, sizeof text,
                  "usb#vid_%04x&pid_%04x&mi_00#8&5ca1ab1e&0&%04u#{65e8773d-8f56-11d0-a3b9-00a0c9223196}",
                  unsigned(model.vendorId), unsigned(model.productId), number);
    return text;
}

std::string friendlyName(const CameraModel& model) { return model.product ? *model.product : "USB Video Device"; }

}  // namespace vcam::dshow
