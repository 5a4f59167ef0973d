<?php

declare(strict_types=1);

namespace Qtr5800;

/** Text and attribute values for the page, escaped for HTML. */
final class Html
{
    private function __construct()
    {
    }

    public static function text(string $text): string
    {
        return htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE | ENT_HTML5, 'UTF-8');
    }

    /** A form that posts one change with the session's token; $fields are hidden name => value pairs. */
    public static function form(string $action, string $token, array $fields, string $inner): string
    {
        $hidden = '';
        foreach ($fields as $name => $value) {
            $hidden .= '<input type="hidden" name="' . self::text($name) . '" value="' . self::text((string) $value) . '">';
        }
        // The token comes last, so that the request log, which hides it, keeps the fields before it.
        return '<form method="post" action="' . self::text($action) . '">' . $hidden . $inner
            . '<input type="hidden" name="csrf" value="' . self::text($token) . '"></form>';
    }
}
