// SPDX-License-Identifier: ISC
#include "trace.hpp"
#include "shell.hpp"

#include <cstdio>
#include <fstream>

namespace {

// The command that runs the program traced, its log to the file log.
std::vector<std::string> tracer(const std::string &log)
{
	return {"env",     "ASAN_OPTIONS=detect_leaks=0",
	        "setarch", "-R",
	        "strace",  "-qq",
	        "-o",      log};
}

} // namespace

std::string untraceable()
{
	if (!program_emulator_words().empty())
		return "the program runs under an emulator, whose calls strace "
		       "would see";
	// What the tests do, on a program of the machine's: a container's
	// seccomp profile may forbid the fixed addresses, or the tracing.
	if (shell("command -v strace") != 0)
		return "strace is not installed";
	std::string out;
	std::string cmd;
	for (const std::string &word : tracer("/dev/null"))
		cmd += word + " ";
	if (shell(cmd + "-e inject=chdir:error=EIO true", &out) != 0)
		return "strace cannot trace a program here: " + out;
	return "";
}

Trace traced(const std::string &dir, const std::vector<std::string> &args,
             const std::vector<std::string> &strace_options)
{
	std::string log = dir + ".trace";
	Launch opts;
	opts.wrapper = tracer(log);
	opts.wrapper.insert(opts.wrapper.end(), strace_options.begin(),
	                    strace_options.end());
	Trace t{run(dir, args, opts), {}};

	std::ifstream in(log);
	for (std::string line; std::getline(in, line);)
		if (!line.starts_with("+++") && !line.starts_with("---"))
			t.lines.push_back(line);
	std::remove(log.c_str());

	std::string &out = t.run.errors;
	for (std::size_t at; (at = out.find("strace: ")) != std::string::npos;)
		out.erase(at, out.find('\n', at) + 1 - at);
	return t;
}
