// One picture a tree: the %d of a name, found and filled in one pass.
#include "cli/pertree.h"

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
