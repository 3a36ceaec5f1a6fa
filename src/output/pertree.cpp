// One picture a tree: the %d of a name, found and filled in one pass.
#include "output/pertree.h"

std::size_t treeslots(std::string_view name)
{
	std::size_t k = 0;
	for (std::size_t i = 0; i + 1 < name.size(); i++)
		if (name[i] == '%') {
			k += name[i + 1] == 'd';
			i++;   // "%%" and "%d" both take two bytes
		}
	return k;
}

std::string treefile(std::string_view name, std::size_t k)
{
	if (treeslots(name) == 0)
		return std::string(name);
	std::string s;
	for (std::size_t i = 0; i < name.size(); i++) {
		if (name[i] == '%' && i + 1 < name.size() && (name[i + 1] == 'd' || name[i + 1] == '%')) {
			if (name[++i] == 'd')
				s += std::to_string(k);
			else
				s += '%';
			continue;
		}
		s += name[i];
	}
	return s;
}

std::string onepicture(std::string_view option, std::string_view name, std::string_view input,
		       long long trees)
{
	// The suggestion: %d before the extension of the last component,
	// each "%" of the name doubled.
	std::string with;
	for (char c : name) {
		with += c;
		if (c == '%')
			with += '%';
	}
	std::size_t slash = with.rfind('/'), dot = with.rfind('.');
	with.insert(dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : with.size(),
		    "%d");
	std::string s(input);
	s.append(": ").append(option).append(" ").append(name);
	s += " draws one tree, and the input holds ";
	s += trees > 0 ? std::to_string(trees) : "more";
	s.append(": give a name with %d, as ").append(option).append(" ").append(with);
	return s + ", for a picture a tree";
}
