<?php

declare(strict_types=1);

namespace Qtr5800;

/** One part of a multipart body: a text value, or a file held in a temporary file until moved. */
final class Part
{
    private ?string $file;

    public function __construct(
        public readonly string $name,
        public readonly ?string $filename,
        public readonly int $size,
        public readonly ?string $value,
        ?string $file,
        private readonly bool $uploadedByPhp = false,
    ) {
        $this->file = $file;
    }

    public function isFile(): bool
    {
        return $this->filename !== null;
    }

    /** Moves the file into $folder under $name (or a numbered variant); returns the path used. */
    public function moveTo(string $folder, string $name): string
    {
        if ($this->file === null) {
            throw new \LogicException("part $this->name holds no file");
        }
        $target = Files::placeUnique($this->file, $folder, $name, $this->uploadedByPhp);
        $this->file = null;
        return $target;
    }

    /** Removes the temporary file unless it was moved. */
    public function discard(): void
    {
        if ($this->file !== null && is_file($this->file)) {
            unlink($this->file);
        }
        $this->file = null;
    }

    public function logRecord(): array
    {
        // Like a form body, a text value is logged by its first kilobytes only, and a secret not at all.
        $value = $this->value !== null && SecretFields::isSecret($this->name) ? SecretFields::HIDDEN : $this->value;
        return ['name' => $this->name, 'filename' => $this->filename, 'size' => $this->size,
            'value' => $value === null ? null : substr($value, 0, Request::LOGGED_BODY)];
    }
}
