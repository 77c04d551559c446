// The installer's texts and the host lines they go after. Every text begins with a line end,
// so that its first line starts on a line of its own after the point of insertion. The second
// and fourth texts are closed by the host's lines that their insertions copy in front of them
// and that stand again after them: the end tag after the lucky-number input closes the second
// container; the three lines that close the host's toggle function close the else branch, the
// listener and the function of the fourth.
#include "installer/payloads.h"

#include "installer/add_strategy.h"

// clang-format off: one source line per line of text.
// The drop-down entry; its value is the one the toggle function compares.
extern "C" const char code1[] =
    "\n"
    "                                            <option value=\"Halvorn\">Halvorn</option>\n";

// Two hidden containers, one option menu each; the menus' names are the keys of the saved
// form that the strategy reads.
extern "C" const char code2[] =
    "\n"
    "                                    <div id=\"halvorn_bet_type_container\" class=\"hidden\">\n"
    "                                        <select id=\"option_menu_halvorn_your_option\" "
    "name=\"option_menu_halvorn_your_option\" >\n"
    "                                            <option value=\"\" disabled selected>Select a "
    "betting option:</option>\n"
    "                                            <option value=\"Go against\">Follow The "
    "Loser</option>\n"
    "                                            <option value=\"FTW\">Follow The Winner</option>\n"
    "                                        </select>\n"
    "                                    </div>\n"
    "\n"
    "                                    <div id=\"halvorn_bet_prog_container\" class=\"hidden\">\n"
    "                                        <select id=\"option_menu_halvorn_your_progression\" "
    "name=\"option_menu_halvorn_your_progression\" >\n"
    "                                            <option value=\"\" disabled selected>Select a "
    "betting progression option:</option>\n"
    "                                            <option value=\"Martingale\"> "
    "Martingale</option>\n"
    "                                            <option value=\"Martingale Plus\">Super "
    "Martingale</option>\n"
    "                                            <option value=\"Fibonacci\">Fibonacci</option>\n"
    "                                        </select>\n";

// The call of the toggle function, next to the host's call for another strategy.
extern "C" const char code3[] =
    "\n"
    "toggleHalvornOptions();\n";

// The toggle function: shows the containers and makes their menus required while Halvorn is
// the chosen strategy, hides them and makes them optional otherwise.
extern "C" const char code4[] =
    "\n"
    "function toggleHalvornOptions() {\n"
    "    var strategyDropdown = document.getElementById('option_menu_strategy');\n"
    "    var optionContainer = document.getElementById('halvorn_bet_type_container');\n"
    "    var progContainer = document.getElementById('halvorn_bet_prog_container');\n"
    "\n"
    "    // Add event listener for the strategy dropdown\n"
    "    strategyDropdown.addEventListener('change', function () {\n"
    "        if (strategyDropdown.value === 'Halvorn') {\n"
    "            optionContainer.classList.remove('hidden');\n"
    "            progContainer.classList.remove('hidden');\n"
    "\n"
    "            // Set required attributes\n"
    "            setRequired(optionContainer, true);\n"
    "            setRequired(progContainer, true);\n"
    "\n"
    "        } else {\n"
    "            // Hide the options again and let the form go without them\n"
    "            optionContainer.classList.add('hidden');\n"
    "            progContainer.classList.add('hidden');\n"
    "\n"
    "            // Set required attributes\n"
    "            setRequired(optionContainer, false);\n"
    "            setRequired(progContainer, false);\n"
    "\n";

// clang-format on

namespace halvorn::installer {

// clang-format off
// The anchor of the drop-down entry ends with one space, as the host's option line does.
const char kStrategyOptionAnchor[] = "<option value=\"Orvieta\">Orvieta</option> ";
const char kLuckyNumberInputAnchor[] =
    "                                        <input type=\"number\" id=\"pellucid_center_input\" name=\"pellucid_center\" placeholder=\"Your lucky number\" min=\"1\" max=\"36\">";
const char kOtherToggleCallAnchor[] = "toggleTessarOptions();";
const char kLuckyNumberResetAnchor[] = "pellucidInput.value = \"\";";
// clang-format on

}  // namespace halvorn::installer
