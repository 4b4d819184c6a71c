// `vhost panel` on the command line: every refusal is one line on stderr and a non-zero exit,
// and nothing is written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Stays -1 unless the command ran and exited normally.
struct Outcome {
    int status = -1;
    std::string output;
};

Outcome run(const std::string& arguments) {
    // 2>&1 merges stderr into the pipe, so output holds the refusal line. --module is appended
    // after the case's own arguments.
    const std::string command = std::string(VHOST_EXE) + " panel " + arguments + " --module " + VELTOR_MODULE_EN + " 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof(buffer), pipe)) outcome.output += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    // A death by signal or a failed popen gives -1 rather than an exit code.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(PanelCommandTest, RefusalsAreOneLineAndANonZeroExit) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "veltor_panel_command";
    std::filesystem::create_directories(folder);
    const std::string script = (folder / "edit.txt").string();
    // The third script line is the bogus one, matching the ":3:" in the expected error. The
    // comment line and the ok line are accepted.
    std::ofstream(script) << "# a comment\nok\nbogus line\n";
    const std::string out = (folder / "out.json").string();
    // Removed first, so the exists check proves this run wrote nothing.
    std::filesystem::remove(out);
    const std::string scene = std::string(VELTOR_SOURCE_DIR) + "/examples/cel_classic.json";
    const struct {
        std::string arguments;
        int status;
        std::string line;
    } cases[] = {
        {scene + " --server Veltor::Nothing -o " + out, 1, "vhost: the scene has no instance of server \"Veltor::Nothing\"\n"},
        {scene + " --server Veltor::ZazoDezive --instance 2 -o " + out, 1,
         "vhost: no instance 2 of \"Veltor::ZazoDezive\" (the scene has 1)\n"},
        {scene + " --server Veltor::ZazoDezive --shot /no/such/folder/p.png -o " + out, 1,
         "vhost: cannot write the panel picture /no/such/folder/p.png\n"},
        {scene + " --server Veltor::ZazoDezive --script " + script + " -o " + out, 1,
         "vhost: " + script + ":3: unknown command \"bogus\"\n"},
        {scene + " --server Veltor::ZazoDezive --script /no/such/script.txt -o " + out, 1,
         "vhost: cannot read the panel script /no/such/script.txt\n"},
        {scene + " --server Veltor::ZazoDezive --instance 0", 2,
         "vhost: --instance takes a number from 1, got '0'; try 'vhost --help'\n"},
        {scene + " -o " + out, 2, "vhost: panel needs --server NAME; try 'vhost --help'\n"},
    };
    // Runtime refusals exit with 1 and usage errors with 2, each with the expected line as the
    // whole output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.output, c.line);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
