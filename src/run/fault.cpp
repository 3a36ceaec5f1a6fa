// A run's faults as values: the message's words and, apart, its parts.
#include "run/fault.h"

#include <utility>

// Three builders fill in an error's fields and return it without throwing; the two complain
// overloads throw at once, the second by way of inputerror.
halvorp::error inputerror(std::string_view input, std::string msg)
{
	halvorp::error e;
	e.input = input;
	e.text = e.input + ": " + msg;
	// Moved last, because building text above still reads msg.
	e.reason = std::move(msg);
	return e;
}

halvorp::error treeerror(std::string_view input, std::size_t tree, std::string msg)
{
	halvorp::error e;
	e.input = input;
	e.tree = tree;
	e.text = e.input + ": tree " + std::to_string(tree) + ": " + msg;
	e.reason = std::move(msg);
	return e;
}

halvorp::error placeerror(std::string_view input, std::size_t line, std::size_t col, std::string msg)
{
	halvorp::error e;
	e.input = input;
	e.line = line;
	e.column = col;
	e.text = e.input + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + msg;
	e.reason = std::move(msg);
	return e;
}

void complain(std::string msg)
{
	throw halvorp::error(std::move(msg));
}

void complain(std::string_view input, std::string msg)
{
	// What is thrown is a plain halvorp::error, not a rootfault, so a handler for rootfault alone
	// does not catch it.
	throw inputerror(input, std::move(msg));
}
