// zoq-host: loads the driver and plays the Direct3D runtime and the kernel-mode driver around it.

#include "host/kernel/device_kind_setting.h"
#include "host/kernel/misuse.h"
#include "host/options.h"
#include "host/picture_file.h"
#include "host/scenes/activity.h"
#include "host/scenes/cpu_compiles.h"
#include "host/scenes/scenes.h"
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "host/shader/container.h"
#include "host/shader/signatures.h"
#include "orrin3d/compiler/eu/printer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace Host;

// Prints the names of the bits that are set, from bit 0 up.
void PrintBits(const char* title, uint32_t bits, std::initializer_list<const char*> names)
{
    std::printf("  %-16s%s", title, bits ? "" : "none");
    const char* separator = "";
    // The lowest bit belongs to the current name and the shift moves on to the next. With the
    // feature levels, bits of 0x5 print "10.0, 11.0". The separator is empty until the first name
    // is out, so no comma leads the list.
    for (const char* name : names) {
        if (bits & 1) {
            std::printf("%s%s", separator, name);
            separator = ", ";
        }
        bits >>= 1;
    }
    std::printf("\n");
}

void PrintAdapter(std::string_view name, const CAdapter& adapter)
{
    // A string_view need not end in a zero byte, which %s relies on, so it is copied into a string
    // first.
    std::printf("%s\n  interfaces     ", std::string(name).c_str());
    for (const SInterfaceVersion& version : adapter.SupportedVersions()) {
        std::printf(" 0x%X", version.Interface);
    }
    std::printf("\n");
    PrintBits("feature levels", adapter.Caps(D3D11DDICAPS_3DPIPELINESUPPORT), {"10.0", "10.1", "11.0"});
    PrintBits("shaders", adapter.Caps(D3D11DDICAPS_SHADER), {"doubles", "compute in shader model 4"});
    PrintBits("threading", adapter.Caps(D3D11DDICAPS_THREADING), {"free-threaded"});
}

int DescribeAdapters(const SOptions& options)
{
    const CDriver driver(options.Driver);
    for (const std::string& name : options.Adapters) {
        CKernel kernel(name);
        // The temporary adapter lives until PrintAdapter returns and so ends before the kernel it
        // was made from. The one loaded driver serves each turn of the loop.
        PrintAdapter(name, CAdapter(driver, kernel));
    }
    return 0;
}

Interface InterfaceOf(std::string_view name)
{
    // The parser accepts only "10.0", "10.1" and "11" for --interface, so the last case is the one
    // for "11".
    return name == "10.0" ? Interface::Direct3D10_0 : name == "10.1" ? Interface::Direct3D10_1 : Interface::Direct3D11;
}

const char* StageName(Gpu::Stage stage)
{
    // Indexed by the number of the stage, so the order here must follow that of Gpu::Stage.
    constexpr const char* kNames[] = {"vertex", "hull", "domain", "geometry", "pixel", "compute"};
    return kNames[static_cast<size_t>(stage)];
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.good() && !file.eof()) {
        throw std::runtime_error("cannot read " + path);
    }
    if (!file.is_open()) {
        throw std::runtime_error("cannot open " + path);
    }
    return bytes;
}

// A view's texels, from a file of 32-bit float RGBA texels.
Shader::SGeneratedView ReadView(const SOptions::SViewOption& option)
{
    const std::vector<uint8_t> bytes = ReadFile(option.File);
    // A texel is 16 bytes: a file of 64 bytes gives 4 texels, one of 60 is refused. Without this
    // check the division below would round down and the copy would write past the end of Texels.
    if (bytes.size() % sizeof(Shader::Vector) != 0) {
        throw std::invalid_argument(option.File + " holds " + std::to_string(bytes.size()) +
                                    " bytes, not a whole number of texels of four 32-bit floats");
    }
    Shader::SGeneratedView view = {option.Slot, option.Width, option.Height, option.Levels, {}};
    view.Texels.resize(bytes.size() / sizeof(Shader::Vector));
    std::memcpy(view.Texels.data(), bytes.data(), bytes.size());
    return view;
}

void PrintActivity(const CActivity& activity)
{
    // The casts make the arguments match %llu whatever integer type the counters return.
    std::printf(
        "  %llu batches, %llu bytes of commands, %llu draws, %llu dispatches\n",
        static_cast<unsigned long long>(activity.Batches()), static_cast<unsigned long long>(activity.CommandBytes()),
        static_cast<unsigned long long>(activity.Draws()), static_cast<unsigned long long>(activity.Dispatches()));
    std::printf("  %zu kernels:", activity.Kernels().size());
    for (const CActivity::SKernel& kernel : activity.Kernels()) {
        std::printf(" %s %zu bytes;", StageName(kernel.Stage), kernel.Code.size());
    }
    std::printf("\n");
}

// The driver reads its settings when the adapter opens, so the setting comes before the system.
std::unique_ptr<CDeviceKindSetting> ApplyDeviceKind(const SOptions& options)
{
    const std::optional<DeviceKind> kind = DeviceKindOf(options.Device);
    // Without a kind the result is null and the driver's setting stays as it was found.
    return kind ? std::make_unique<CDeviceKindSetting>(*kind) : nullptr;
}

int RenderScene(const SOptions& options)
{
    // Listing needs no driver: it returns before a setting is written or a system made, and names
    // only what the chosen generation can run.
    if (options.ListScenes) {
        for (const SScene& scene : Scenes()) {
            if (RunsOn(scene, options.Generation)) {
                std::printf("%s\n", std::string(scene.Name).c_str());
            }
        }
        return 0;
    }
    const SScene* scene = FindScene(options.Scene);
    if (!scene) {
        throw std::invalid_argument("there is no scene " + options.Scene + "; zoq-host scene --list names them");
    }
    if (!RunsOn(*scene, options.Generation)) {
        throw std::invalid_argument("the scene " + options.Scene + " needs stages that " + options.Generation +
                                    " does not have");
    }
    // Declared before the system and so destroyed after it: the old setting is put back only once
    // the system is gone, also when something below throws.
    const std::unique_ptr<CDeviceKindSetting> deviceKind = ApplyDeviceKind(options);
    CSystem system(options.Generation);
    const CActivity activity(system);
    SPicture picture;
    {
        // The inner scope ends the device before the counters are read, so whatever its teardown
        // submits is counted too. The picture is declared outside because it is still needed.
        CDevice device(system, InterfaceOf(options.Interface));
        picture = scene->Render(device);
    }
    // The scene's number is a lower bound, so extra draws by the driver pass. The test also keeps
    // the unsigned subtraction from wrapping: 2 draws counted where 3 are expected report "dropped
    // 1 of 3 draws".
    if (activity.Draws() < scene->Draws) {
        throw std::runtime_error("the driver dropped " + std::to_string(scene->Draws - activity.Draws()) + " of " +
                                 std::to_string(scene->Draws) + " draws");
    }
    if (activity.Dispatches() < scene->Dispatches) {
        throw std::runtime_error("the driver dropped " + std::to_string(scene->Dispatches - activity.Dispatches()) +
                                 " of " + std::to_string(scene->Dispatches) + " dispatches");
    }
    // Without --out nothing is written, and the picture has served only to exercise the driver.
    if (!options.Out.empty() && !WritePng(options.Out, picture.Width, picture.Height, picture.Pixels.data())) {
        throw std::runtime_error("cannot write " + options.Out);
    }
    std::printf("%s on %s, Direct3D %s: %ux%u%s%s\n", std::string(scene->Name).c_str(), options.Generation.c_str(),
                options.Interface.c_str(), picture.Width, picture.Height, options.Out.empty() ? "" : " in ",
                options.Out.c_str());
    PrintActivity(activity);
    return 0;
}

// Pictures laid out in rows, each row's pictures side by side on a grey ground, a margin around each.
class CSheet {
public:
    static constexpr uint32_t kMargin = 8;
    static constexpr uint32_t kGround = 0xFF404040;

    void AddRow(std::vector<SPicture> row) { m_Rows.push_back(std::move(row)); }

    // Works in two passes over the rows: the first finds the size of the sheet, the second copies
    // the pictures in. Both must advance by the same steps, or a copy would land outside the
    // pixels. One row of two 64x64 pictures gives a width of 8 + 64 + 8 + 64 + 8 = 152 and a
    // height of 64 + 8 + 8 = 80.
    SPicture Compose() const
    {
        SPicture sheet;
        for (const std::vector<SPicture>& row : m_Rows) {
            uint32_t width = kMargin;
            uint32_t height = 0;
            for (const SPicture& picture : row) {
                width += picture.Width + kMargin;
                height = std::max(height, picture.Height);
            }
            sheet.Width = std::max(sheet.Width, width);
            sheet.Height += height + kMargin;
        }
        // Each row has added the margin below it; this one is the margin above the first row.
        sheet.Height += kMargin;
        // Rows narrower than the widest, and pictures lower than their row, leave this ground
        // showing. Widening to size_t keeps the product from overflowing 32 bits.
        sheet.Pixels.assign(size_t{sheet.Width} * sheet.Height, kGround);
        uint32_t top = kMargin;
        for (const std::vector<SPicture>& row : m_Rows) {
            uint32_t left = kMargin;
            uint32_t height = 0;
            for (const SPicture& picture : row) {
                for (uint32_t y = 0; y < picture.Height; ++y) {
                    // Copies one line of the picture at a time, as the sheet's lines are longer
                    // than the picture's. Pixels must hold Width * Height elements without
                    // padding.
                    std::copy_n(&picture.Pixels[size_t{y} * picture.Width], picture.Width,
                                &sheet.Pixels[size_t{top + y} * sheet.Width + left]);
                }
                left += picture.Width + kMargin;
                height = std::max(height, picture.Height);
            }
            top += height + kMargin;
        }
        return sheet;
    }

private:
    std::vector<std::vector<SPicture>> m_Rows;
};

// Each device kind renders in a system of its own, as the driver reads its setting when the adapter opens.
int RenderSheet(const SOptions& options)
{
    CSheet sheet;
    for (const SAdapterProfile& profile : AdapterProfiles()) {
        for (const SScene& scene : Scenes()) {
            if (!RunsOn(scene, profile.Name)) {
                continue;
            }
            std::vector<SPicture> row;
            // The order fixes the columns: pass-through on the left, switching on the right.
            for (const DeviceKind kind : {DeviceKind::PassThrough, DeviceKind::Switching}) {
                // Locals end in reverse order: the device, then the system, then the setting. The
                // second kind therefore starts from the registry value that stood before the
                // first.
                const CDeviceKindSetting setting(kind);
                CSystem system(profile);
                CDevice device(system, InterfaceOf(options.Interface));
                row.push_back(scene.Render(device));
            }
            // Compares the pixels before the row is moved into the sheet below, after which it
            // must no longer be read. A difference is only reported; it does not make the command
            // fail.
            std::printf("%s on %s: %s\n", std::string(scene.Name).c_str(), std::string(profile.Name).c_str(),
                        row[0].Pixels == row[1].Pixels ? "both kinds drew the same bytes" : "the kinds differ");
            sheet.AddRow(std::move(row));
        }
    }
    const SPicture picture = sheet.Compose();
    if (!WritePng(options.SheetOut, picture.Width, picture.Height, picture.Pixels.data())) {
        throw std::runtime_error("cannot write " + options.SheetOut);
    }
    return 0;
}

// A container begins with its tag, and a bare token stream with a version token of shader model 4 or 5.
Shader::SShader ReadShader(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    if (bytes.size() >= 4 && std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "DXBC") {
        return Shader::ReadContainer(bytes);
    }
    uint32_t version = 0;
    // A file too short or not made of whole 32-bit tokens leaves the version at 0, whose major
    // number of 0 sends it on to the assembler.
    if (bytes.size() >= 8 && bytes.size() % 4 == 0) {
        std::memcpy(&version, bytes.data(), sizeof(version));
    }
    // Bits 4 to 7 hold the major version and the upper 16 bits the stage: 0x00050050 gives major 5
    // and stage 5. Text does not pass as a version: "vs_5" reads as 0x355F7376, with a major of 7
    // and a stage number far above the last one.
    const uint32_t major = (version >> 4) & 0xF;
    if ((major == 4 || major == 5) && (version >> 16) <= static_cast<uint32_t>(Shader::Stage::Compute)) {
        Shader::SShader shader;
        shader.Tokens.resize(bytes.size() / 4);
        std::memcpy(shader.Tokens.data(), bytes.data(), bytes.size());
        // A bare token stream has no signature chunks as a container does, so the signatures are
        // worked out from the tokens.
        Shader::DeriveSignatures(shader);
        return shader;
    }
    return Shader::Assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A compile's form and width, as the first line of its listing names them, and the size of its code. A shader that is
// compiled alike more than once, as a shader and as one whose output is streamed, is listed once.
void PrintCpuCompiles(const std::vector<CCpuCompiles::SCompile>& compiles, bool withListing)
{
    // Holds pointers into the caller's vector, which stays unchanged for the whole call.
    std::vector<const CCpuCompiles::SCompile*> printed;
    for (const CCpuCompiles::SCompile& compile : compiles) {
        const auto isAlike = [&](const CCpuCompiles::SCompile* other) {
            return other->Listing == compile.Listing && other->CodeBytes == compile.CodeBytes;
        };
        if (std::ranges::any_of(printed, isAlike)) {
            continue;
        }
        printed.push_back(&compile);
        std::string form = compile.Listing.substr(0, compile.Listing.find('\n'));
        // Cuts out what stands between the first opening and the last closing parenthesis: "f (a
        // (b)) c" gives "a (b)". Without an opening one, npos + 1 wraps to 0 and the line is kept
        // from its start; without a closing one, it is kept to its end.
        form = form.substr(std::min(form.size(), form.find('(') + 1));
        form = form.substr(0, form.rfind(')'));
        // An empty CodeBytes marks a compile that yielded no code, which is not the same as a size
        // of 0.
        if (compile.CodeBytes) {
            std::printf("cpu code: %llu bytes (%s)\n", static_cast<unsigned long long>(*compile.CodeBytes),
                        form.c_str());
        } else {
            std::printf("cpu code: none, the compile failed or refused the form (%s)\n", form.c_str());
        }
        if (withListing) {
            std::printf("%s\n", compile.Listing.c_str());
        }
    }
}

// What the processor model or the kernel stand-in refused of the run ends it with that message, rather than with an
// abort, and before any output, which would not be the shader's.
void ThrowIfMisused(const CMisuseLog& misuse)
{
    if (misuse.Complaints.empty()) {
        return;
    }
    // Only the first complaint is spelled out; with three, the message ends in "(and 2 more)".
    std::string message = "the driver misused its host: " + misuse.Complaints.front();
    if (misuse.Complaints.size() > 1) {
        message += " (and " + std::to_string(misuse.Complaints.size() - 1) + " more)";
    }
    throw std::runtime_error(message);
}

// Says which path ran the shader: the graphics processor where its draw bound a kernel of the shader's stage, the CPU
// where it bound none and the CPU compiler compiled the shader.
int CompileShader(const SOptions& options)
{
    // The files are read before the setting is written and the system made, so an unreadable
    // shader ends the run without touching the driver.
    const Shader::SShader shader = ReadShader(options.ShaderFile);
    std::vector<std::vector<uint8_t>> constants;
    // The order of the files is the order of the buffers: the second one given fills constant
    // buffer 1.
    for (const std::string& file : options.ConstantsFiles) {
        constants.push_back(ReadFile(file));
    }
    const std::unique_ptr<CDeviceKindSetting> deviceKind = ApplyDeviceKind(options);
    const CCpuCompiles cpuCompiles;
    CSystem system(options.Generation);
    // Taken after the system, so that what its end finds wrong still aborts.
    const CMisuseLog misuse;
    SShaderRun run = {.Run = options.Run, .ComputeWords = options.ComputeWords};
    run.Constants.assign(constants.begin(), constants.end());
    // The five numbers arrive as one array: the first is the function table, the other four say
    // where the instance's data lies.
    for (const auto& [table, buffer, offset, view, sampler] : options.Instances) {
        run.Instances.push_back({table, {buffer, offset, view, sampler}});
    }
    for (const SOptions::SViewOption& view : options.Views) {
        run.Views.push_back(ReadView(view));
    }
    for (const auto& [slot, wraps] : options.Samplers) {
        run.Samplers.push_back({slot, wraps});
    }
    // Tells the handler below whether the kernel callback has already printed a path and a
    // listing.
    bool isKernelSeen = false;
    // The listing is printed before the kernel runs, so that a draw that fails still shows it.
    run.OnKernel = [&](const std::vector<uint8_t>& kernel) {
        isKernelSeen = true;
        std::printf("path: graphics processor\nkernel: %zu bytes\n", kernel.size());
        if (options.Listing) {
            Plinth::CString text;
            Orrin3D::PrintKernel(GetAdapterProfile(options.Generation).Info.Platform.Generation,
                                 std::as_bytes(std::span(kernel)), text);
            std::printf("%s", text.GetText());
        }
        // Pushes the listing out of the buffer now, since an abort during the run would lose it.
        std::fflush(stdout);
    };
    SShaderKernel result;
    try {
        result = CompileShaderKernel(system, shader, run);
    } catch (const std::exception&) {
        // What the CPU compiler made still shows where the draw then failed.
        if (!isKernelSeen && options.Listing) {
            PrintCpuCompiles(cpuCompiles.Compiles(shader.GetStage()), true);
        }
        // A recorded misuse takes the place of the caught exception; without one, the original
        // exception goes on unchanged.
        ThrowIfMisused(misuse);
        throw;
    }
    ThrowIfMisused(misuse);
    // No kernel code means that the draw bound none for this stage, so the CPU compiler's record
    // must show who ran the shader. If that is empty as well, neither path compiled it and the run
    // fails.
    if (result.Code.empty()) {
        const std::vector<CCpuCompiles::SCompile> compiles = cpuCompiles.Compiles(shader.GetStage());
        if (compiles.empty()) {
            throw std::runtime_error("the driver bound no kernel for the shader, and its CPU compiler compiled none");
        }
        std::printf("path: CPU\n");
        PrintCpuCompiles(compiles, options.Listing);
    }
    // Comes after the path and the listing, whichever path ran the shader.
    if (result.Output) {
        for (const std::string& line : OutputLines(*result.Output)) {
            std::printf("%s\n", line.c_str());
        }
    }
    return 0;
}

} // namespace

// The try block spans the whole function, so an exception from parsing or from any command becomes
// one line on stderr and exit code 1. Bad arguments end with code 2 inside ParseOptions.
int main(int argumentCount, char** arguments)
try {
    const SOptions options = ParseOptions(argumentCount, arguments);
    switch (options.Command) {
    case HostCommand::Scene:
        return RenderScene(options);
    case HostCommand::Shader:
        return CompileShader(options);
    case HostCommand::Sheet:
        return RenderSheet(options);
    case HostCommand::Adapters:
        break;
    }
    return DescribeAdapters(options);
} catch (const std::exception& error) {
    std::fprintf(stderr, "zoq-host: %s\n", error.what());
    return 1;
}
