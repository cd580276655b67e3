// ostrel-vcam end to end: a plain libuvc program run under the wrapper sees the cameras it names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Result {
    int status = -1;
    std::string output;  // stdout and stderr
};

Result run(const std::string& command) {
    Result r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) r.output.append(chunk, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string wrapper(const std::string& options, const std::string& probeArgs) {
    return std::string(VCAM_WRAPPER) + " " + options + " -- " + VCAM_PROBE + " " + probeArgs;
}

std::string tempPath(const char* stem) {
    return std::string("/tmp/") + stem + "-" + std::to_string(getpid());
}

TEST(Wrapper, AttachesTheNamedCamerasInOrder) {
    auto r = run(wrapper("--camera g1 --camera 'g2:product=Scope,pid=0002' --camera uvc", "list"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "0547:abcd Ostrel G1\na547:0002 Scope\n046d:0825 USB Camera\n");
}

TEST(Wrapper, ReadsModelFiles) {
    std::string path = tempPath("vcam-model") + ".cam";
    {
        std::ofstream file(path);
        file << "# a camera of our own\nbase = g2\npid = 0033\nproduct = Bench Cam\nversion = 44\n";
    }
    auto r = run(wrapper("--camera " + path + ":product=Renamed", "list"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "a547:0033 Renamed\n");
    r = run(wrapper("--camera " + path, "reg 20"));
    EXPECT_EQ(r.output, "44\n");
    std::remove(path.c_str());
}

TEST(Wrapper, TracesTheRequestsTheProgramSends) {
    std::string trace = tempPath("vcam-trace");
    std::remove(trace.c_str());
    auto r = run(wrapper("--camera g2:version=39 --trace " + trace, "reg 20"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "39\n");
    std::ifstream in(trace);
    std::ostringstream lines;
    for (std::string line; std::getline(in, line);) lines << line.substr(line.find(' ') + 1) << "\n";
    std::remove(trace.c_str());
    EXPECT_EQ(lines.str(), "SET_CUR camera roll_absolute 20\nGET_CUR camera zoom_absolute 39\n");
}

TEST(Wrapper, ControlFifoUnplugsWhileTheProgramRuns) {
    std::string fifo = tempPath("vcam-control");
    std::remove(fifo.c_str());
    Result r;
    std::thread program([&] { r = run(wrapper("--camera g1 --camera g2 --control " + fifo, "wait-count 1")); });
    // The wrapper creates the FIFO and the program opens it once its cameras are attached; until
    // then opening it for writing fails with ENXIO (or ENOENT), never blocks. Starting the program
    // under emulation on a loaded machine takes seconds: a minute is for a program that never opens it.
    int fd = -1;
    for (int i = 0; i < 6000 && fd < 0; ++i) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(fd, 0) << "the program never opened the control FIFO";
    if (fd >= 0) {
        EXPECT_EQ(write(fd, "unplug 1\n", 9), 9);
        close(fd);
    }
    program.join();
    std::remove(fifo.c_str());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "count 1\n");
}

TEST(Wrapper, AnIdleCameraCostsLittleCpu) {
    auto r = run(wrapper("--camera g1", "idle 2000"));
    ASSERT_EQ(r.status, 0) << r.output;
    // CPU milliseconds of the whole process over two idle seconds; an unbounded event loop spins
    // a core (2000). Start-up counts too, which takes a few hundred under emulation (qemu-user).
    EXPECT_LT(std::stoi(r.output), 1000) << r.output;
}

TEST(Wrapper, RefusesBadSpecsBeforeStartingTheProgram) {
    const char* cases[] = {"--camera g9", "--camera g1:bogus=1", "--camera /nonexistent/x.cam", "--frobnicate"};
    for (const char* options : cases) {
        SCOPED_TRACE(options);
        auto r = run(wrapper(options, "list"));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find("ostrel-vcam: "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("0547"), std::string::npos) << "the program must not run";
    }
}

}  // namespace
